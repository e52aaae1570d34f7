#pragma once
// The per-application data directory.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace jb::host {

inline constexpr const char* kAppIdentifier = "io.jotterbox.desktop";

// $JB_DATA_DIR when set and non-empty (made absolute against the working
// directory); otherwise $XDG_DATA_HOME/io.jotterbox.desktop, where an unset or
// relative XDG_DATA_HOME means ~/.local/share. Does not create anything.
tl::expected<std::filesystem::path, std::string> app_data_dir();

// Creates `dir` and its missing parents (mode 0777 before the umask).
// Returns the system's error text on failure.
tl::expected<void, std::string> create_dir_all(const std::filesystem::path& dir);

}  // namespace jb::host
