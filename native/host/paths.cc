/*
 * Resolves the data directory from the environment, in priority order: JB_DATA_DIR, then an
 * absolute XDG_DATA_HOME, then HOME. create_dir_all turns the filesystem error code into text.
 */
#include "native/host/paths.h"

#include <cstdlib>
#include <system_error>

namespace jb::host {
namespace {

// A variable that is set but empty counts as unset.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

tl::expected<std::filesystem::path, std::string> app_data_dir() {
  if (const char* override_dir = non_empty_env("JB_DATA_DIR")) {
    std::error_code error;
    // Resolved against the current working directory, so "data" run from /home/u gives
    // /home/u/data.
    auto absolute = std::filesystem::absolute(override_dir, error);
    if (error) return tl::unexpected("Cannot resolve JB_DATA_DIR: " + error.message());
    return absolute;
  }
  // The XDG base-directory rules ignore relative values.
  const char* data_home = non_empty_env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME falls through to the HOME rule.
  if (data_home != nullptr && data_home[0] == '/') {
    return std::filesystem::path(data_home) / kAppIdentifier;
  }
  const char* home = non_empty_env("HOME");
  // Fails only when JB_DATA_DIR is empty or unset, XDG_DATA_HOME gives no usable absolute path,
  // and HOME is empty or unset.
  if (home == nullptr) return tl::unexpected(std::string("Cannot resolve the data directory: HOME is not set"));
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

tl::expected<void, std::string> create_dir_all(const std::filesystem::path& dir) {
  std::error_code error;
  // An existing directory is not an error: create_directories reports no error for it.
  std::filesystem::create_directories(dir, error);
  if (error) return tl::unexpected(error.message());
  return {};
}

}  // namespace jb::host
