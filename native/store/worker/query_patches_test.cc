/*
 * Checks compute_patches on a table of previous and next row lists, and checks the JSON text that
 * patch_to_json produces. Rows are built with row(), which sets columns in the given order, and
 * that order is what the JSON dump shows.
 */
#include "native/store/worker/query_patches.h"

#include <gtest/gtest.h>

namespace jb::store {
namespace {

Row row(std::initializer_list<std::pair<const char*, Value>> columns) {
  Row r;
  for (const auto& [name, value] : columns) r.set(name, value);
  return r;
}

using Op = RowPatch::Op;

TEST(QueryPatches, FollowTheRowCountAndTheChangedRows) {
  const auto a = row({{"id", std::string("a")}, {"n", std::int64_t{1}}, {"b", Bytes{1, 2}}});
  const auto b = row({{"id", std::string("b")}, {"n", std::int64_t{2}}, {"b", Bytes{}}});
  const auto b_changed = row({{"id", std::string("b")}, {"n", std::int64_t{3}}, {"b", Bytes{}}});
  const auto a_bytes_changed = row({{"id", std::string("a")}, {"n", std::int64_t{1}}, {"b", Bytes{1, 3}}});
  const auto a_as_real = row({{"id", std::string("a")}, {"n", 1.0}, {"b", Bytes{1, 2}}});

  const struct {
    const char* name;
    std::optional<std::vector<Row>> previous;
    std::vector<Row> next;
    std::vector<RowPatch> expected;
  } cases[] = {
      {"first result", std::nullopt, {a, b}, {{Op::kReplaceAll, 0, {a, b}}}},
      {"first result, empty", std::nullopt, {}, {{Op::kReplaceAll, 0, {}}}},
      {"same rows", std::vector<Row>{a, b}, {a, b}, {}},
      {"empty stays empty", std::vector<Row>{}, {}, {}},
      {"a number of the same value", std::vector<Row>{a}, {a_as_real}, {}},
      {"one row changed", std::vector<Row>{a, b}, {a, b_changed}, {{Op::kReplaceAt, 1, {b_changed}}}},
      {"bytes compared by content", std::vector<Row>{a, b}, {a_bytes_changed, b}, {{Op::kReplaceAt, 0, {a_bytes_changed}}}},
      {"every row changed", std::vector<Row>{a, b}, {b, a}, {{Op::kReplaceAll, 0, {b, a}}}},
      {"count changed", std::vector<Row>{a, b}, {a}, {{Op::kReplaceAll, 0, {a}}}},
  };
  // Swapping a and b makes both positions differ, so that case expects one replaceAll. a_as_real
  // checks that integer 1 and real 1.0 count as equal. A nullopt previous and an empty previous
  // behave differently: the first always gives a replaceAll, while the second gives nothing when
  // next is empty too.
  for (const auto& c : cases) EXPECT_EQ(compute_patches(c.previous, c.next), c.expected) << c.name;
}

TEST(QueryPatches, PageForm) {
  // The column order id, n, x, b, f set here is the key order in the expected text; null stays
  // null and bytes take the $bytes object form.
  const auto r = row({{"id", std::string("a")}, {"n", std::int64_t{7}}, {"x", nullptr}, {"b", Bytes{255}}, {"f", 0.5}});
  EXPECT_EQ(patch_to_json({Op::kReplaceAt, 3, {r}}).dump(),
            R"({"op":"replaceAt","value":{"id":"a","n":7,"x":null,"b":{"$bytes":"_w"},"f":0.5},"index":3})");
  EXPECT_EQ(patch_to_json({Op::kReplaceAll, 0, {}}).dump(), R"({"op":"replaceAll","value":[]})");
}

}  // namespace
}  // namespace jb::store
