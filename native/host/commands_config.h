#pragma once
// The configuration commands "get_config" and "set_config".

#include <filesystem>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "native/host/config.h"

namespace jb::host {

using DataDirResolver = std::function<tl::expected<std::filesystem::path, std::string>()>;

// The loaded configuration (defaults when the file is missing); does not
// create the directory. Error: the resolver's text.
tl::expected<AppConfig, std::string> get_config(const DataDirResolver& resolve_dir);

// Creates the directory when missing and writes the whole record. Errors: the
// resolver's text, "Create dir failed: " + system text, or the text of
// AppConfig::save. Changes nothing at run time.
tl::expected<void, std::string> set_config(const DataDirResolver& resolve_dir, const AppConfig& config);

}  // namespace jb::host
