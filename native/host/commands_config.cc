/*
 * Implements the two config commands over a directory resolver, passing its error text through
 * unchanged. get only loads. set creates the directory tree before saving, so the first save into
 * a new data directory succeeds.
 */
#include "native/host/commands_config.h"

#include "native/host/paths.h"

namespace jb::host {

tl::expected<AppConfig, std::string> get_config(const DataDirResolver& resolve_dir) {
  auto dir = resolve_dir();
  if (!dir) return tl::unexpected(dir.error());
  return AppConfig::load(*dir);
}

tl::expected<void, std::string> set_config(const DataDirResolver& resolve_dir, const AppConfig& config) {
  auto dir = resolve_dir();
  if (!dir) return tl::unexpected(dir.error());
  if (auto created = create_dir_all(*dir); !created) {
    return tl::unexpected("Create dir failed: " + created.error());
  }
  if (auto error = AppConfig::save(config, *dir)) return tl::unexpected(*error);
  return {};
}

}  // namespace jb::host
