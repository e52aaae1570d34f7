/*
 * Quotes identifiers and scans SQL text for mutation keywords. is_mutation walks the text once. A
 * "--" comment makes it skip to the line terminator, any other non-word byte is stepped over, and
 * each run of word characters is compared case-insensitively against the keyword table. Text
 * inside quotes or block comments is scanned like any other text.
 */
#include "native/store/db/sql_text.h"

#include <array>
#include <cstddef>

namespace jb::store {
namespace {

constexpr std::array<std::string_view, 12> kMutationWords = {
    "alter", "create", "delete", "drop", "insert", "replace",
    "update", "begin", "commit", "rollback", "pragma", "vacuum"};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_mutation_word(std::string_view word) {
  // Every keyword is 4 to 8 letters long, so words of other lengths are rejected before the table
  // is searched.
  if (word.size() < 4 || word.size() > 8) return false;
  for (std::string_view candidate : kMutationWords) {
    if (candidate.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) same = lower(word[i]) == candidate[i];
    if (same) return true;
  }
  return false;
}

// Where the comment starting at `from` ends: at the next line terminator
// (LF, CR, U+2028 or U+2029), which itself stays and separates words.
std::size_t line_end(std::string_view sql, std::size_t from) {
  for (std::size_t i = from; i < sql.size(); ++i) {
    if (sql[i] == '\n' || sql[i] == '\r') return i;
    // These byte triples are the UTF-8 encodings of U+2028 and U+2029.
    if (sql.substr(i, 3) == "\xE2\x80\xA8" || sql.substr(i, 3) == "\xE2\x80\xA9") return i;
  }
  return sql.size();
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string quoted;
  // Reserves room for the two quotes; each doubled embedded quote can still grow the string past
  // this.
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (const char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

bool is_mutation(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    // A single "-", as in "1-1", falls through and is skipped as a non-word byte.
    if (sql[i] == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = line_end(sql, i);
      continue;
    }
    if (!is_word_char(sql[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < sql.size() && is_word_char(sql[end])) ++end;
    if (is_mutation_word(sql.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

}  // namespace jb::store
