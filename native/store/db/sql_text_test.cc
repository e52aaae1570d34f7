#include "native/store/db/sql_text.h"

#include <gtest/gtest.h>

namespace jb::store {
namespace {

TEST(SqlTextTest, QuoteIdentifierDoublesEmbeddedQuotes) {
  EXPECT_EQ("\"note\"", quote_identifier("note"));
  EXPECT_EQ("\"\"", quote_identifier(""));
  EXPECT_EQ("\"a\"\"b\"", quote_identifier("a\"b"));
  EXPECT_EQ("\"\"\"\"\"\"", quote_identifier("\"\""));
  EXPECT_EQ("\"x\"\" ; DROP TABLE t; --\"", quote_identifier("x\" ; DROP TABLE t; --"));
}

TEST(SqlTextTest, MutationKeywordTest) {
  struct Case {
    const char* sql;
    bool mutation;
  };
  const Case cases[] = {
      {"select * from note", false},
      {"SELECT \"id\" FROM \"note\" WHERE \"ownerId\" = ?", false},
      {"insert into t values (1)", true},
      {"  UpDaTe t set a = 1", true},
      {"delete from t", true},
      {"REPLACE INTO t VALUES (1)", true},
      {"begin;", true},
      {"commit;", true},
      {"rollback;", true},
      {"PRAGMA integrity_check", true},
      {"vacuum", true},
      {"alter table t add column c any", true},
      {"create table x (a)", true},
      {"drop index i", true},
      // whole words only: "_" and digits belong to the word
      {"select * from pragma_table_info('t')", false},
      {"select updated_at, created, inserts, dropbox, update2 from t", false},
      {"select \"isDeleted\", deleteMe from t", false},
      {"select 1 from t where a=\"update\"", true},  // the test looks at words, not tokens
      // "--" comments are ignored up to the end of their line
      {"select 1 -- update everything", false},
      {"select 1 -- update\nfrom t", false},
      {"select 1 --\ndelete from t", true},
      {"select 1 -- x\rdelete", true},
      {"select/**/1 /* update */", true},  // block comments are not removed
      {"select 1-1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mutation, is_mutation(c.sql)) << c.sql;
}

}  // namespace
}  // namespace jb::store
