#pragma once
// Replacing a file's whole content so that a crash leaves either the old
// content or the new one, never a mix: the text goes to a temporary file in
// the same folder, is flushed to disk, and is then renamed over the target.

#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace jb {

// Returns the errno of the step that failed, or nothing on success. The
// temporary file is removed on failure; `mode` applies when the file is new.
std::optional<int> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

}  // namespace jb
