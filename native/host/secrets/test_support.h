/*
 * Test helpers: resolvers that return either a fixed data directory or a fixed error in the shape
 * the commands expect, and whole-file text read and write. They also bring in StderrCapture and
 * TempDir for the secret-store tests.
 */
#pragma once
// Helpers shared by the secret-store tests.

#include <fstream>
#include <sstream>
#include <string>

#include "native/host/commands_config.h"
#include "native/host/secrets/stderr_capture.h"
#include "native/test/temp_dir.h"

namespace jb::host::test {

inline DataDirResolver resolver_for(const std::filesystem::path& dir) {
  // The path is captured by value, so the resolver stays valid after the caller's path goes away.
  return [dir]() -> tl::expected<std::filesystem::path, std::string> { return dir; };
}

inline DataDirResolver failing_resolver() {
  return []() -> tl::expected<std::filesystem::path, std::string> {
    // The same message the command tests expect back unchanged.
    return tl::unexpected(std::string("Cannot resolve the data directory: HOME is not set"));
  };
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  // Creates missing parent directories first; binary mode keeps the bytes exactly as given.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string.
  text << file.rdbuf();
  return text.str();
}

}  // namespace jb::host::test
