#pragma once
// Building blocks for SQL text that the store assembles itself. Values never
// go into SQL text: they are bound as parameters (value.h). Only identifiers
// (table, column and index names) are spliced in, always through
// quote_identifier.

#include <string>
#include <string_view>

namespace jb::store {

// `name` in double quotes, each embedded double quote doubled:
// a"b -> "a""b". Any name becomes exactly one identifier token. (SQL text
// with a NUL character is refused by the driver, so a NUL cannot cut it short.)
std::string quote_identifier(std::string_view name);

// Whether `sql` changes the database and so returns no rows worth
// collecting: after every "--" comment up to its line end is removed, it
// contains one of alter, create, delete, drop, insert, replace, update, begin,
// commit, rollback, pragma or vacuum as a whole word (letters, digits and "_"
// are word characters), in any letter case.
bool is_mutation(std::string_view sql);

}  // namespace jb::store
