/*
 * Turns a query's old and new row lists into the patches a page applies, and renders those patches
 * as JSON. compute_patches compares rows pairwise by position through row_differs and same_value.
 * patch_to_json and row_to_json then write the result in the page's form, with value_to_json
 * handling bytes and non-finite reals.
 */
#include "native/store/worker/query_patches.h"

#include <cmath>

#include "native/common/json_bytes.h"

namespace jb::store {
namespace {

// The page compares numbers by value whatever SQLite's storage class, and
// byte arrays byte by byte.
bool same_value(const Value& a, const Value& b) {
  const auto as_number = [](const Value& v) -> std::optional<double> {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  // Across storage classes only numbers can match: integer 1 and real 1.0 both become 1.0 and are
  // equal, while text "1" and integer 1 are not.
  if (a.index() != b.index()) {
    const auto x = as_number(a);
    const auto y = as_number(b);
    return x && y && *x == *y;
  }
  if (const auto* d = std::get_if<double>(&a)) return *d == std::get<double>(b);  // NaN differs from itself
  // Within the same alternative, Bytes compare element by element, so equal contents match.
  return a == b;
}

bool row_differs(const Row& previous, const Row& next) {
  for (const auto& [name, value] : previous.columns()) {
    const Value* now = next.find(name);
    // Only the columns of previous are walked; a column missing from next counts as a change.
    if (now == nullptr || !same_value(value, *now)) return true;
  }
  return false;
}

nlohmann::ordered_json value_to_json(const Value& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          return nlohmann::ordered_json(bytes_to_json(v));
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinities; the page would see null for them.
          return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
        } else {
          return nlohmann::ordered_json(v);
        }
      },
      value);
}

}  // namespace

std::vector<RowPatch> compute_patches(const std::optional<std::vector<Row>>& previous, const std::vector<Row>& next) {
  // Positions only line up when the counts match, so any other count replaces everything.
  if (!previous || previous->size() != next.size()) return {RowPatch{RowPatch::Op::kReplaceAll, 0, next}};
  std::vector<RowPatch> patches;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (row_differs((*previous)[i], next[i])) patches.push_back(RowPatch{RowPatch::Op::kReplaceAt, i, {next[i]}});
  }
  // Example: 2 rows that both differ would give two replaceAt patches carrying every row, so one
  // replaceAll is sent instead. The !next.empty() check keeps an empty-to-empty result at zero
  // patches, since 0 == 0 would otherwise give a replaceAll.
  if (!next.empty() && patches.size() == next.size()) return {RowPatch{RowPatch::Op::kReplaceAll, 0, next}};
  return patches;
}

nlohmann::ordered_json row_to_json(const Row& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : row.columns()) object[name] = value_to_json(value);
  return object;
}

nlohmann::ordered_json patch_to_json(const RowPatch& patch) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // ordered_json keeps keys in insertion order, so the output reads op, value, index, as in the
  // page form.
  if (patch.op == RowPatch::Op::kReplaceAll) {
    json["op"] = "replaceAll";
    json["value"] = nlohmann::ordered_json::array();
    for (const auto& row : patch.rows) json["value"].push_back(row_to_json(row));
  } else {
    json["op"] = "replaceAt";
    // front() relies on a replaceAt patch carrying exactly one row, as compute_patches builds
    // them.
    json["value"] = row_to_json(patch.rows.front());
    json["index"] = patch.index;
  }
  return json;
}

}  // namespace jb::store
