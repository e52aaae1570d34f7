#pragma once
// Row patches: how the rows a page holds for one query become the rows the
// query returns now.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/store/db/value.h"

namespace jb::store {

struct RowPatch {
  enum class Op { kReplaceAll, kReplaceAt };
  Op op;
  std::size_t index = 0;  // kReplaceAt only
  // kReplaceAll: every new row; kReplaceAt: the one new row at `index`.
  std::vector<Row> rows;

  bool operator==(const RowPatch&) const = default;
};

// Without previous rows, or with a different number of rows: one
// replaceAll. Otherwise one replaceAt per row that differs in any column of
// the previous row, or a single replaceAll when every row differs. Equal
// rows give no patches.
std::vector<RowPatch> compute_patches(const std::optional<std::vector<Row>>& previous, const std::vector<Row>& next);

// The page's form: {"op": "replaceAll", "value": [rows]} or
// {"op": "replaceAt", "value": row, "index": n}; bytes as {"$bytes": ...}.
nlohmann::ordered_json patch_to_json(const RowPatch& patch);
nlohmann::ordered_json row_to_json(const Row& row);

}  // namespace jb::store
