/*
 * Writes new content to a temporary sibling file, forces it to disk and renames it over the
 * target. If any step fails, it removes the temporary file and returns that step's errno.
 */
#include "native/common/replace_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace jb {
namespace {

// Writes all of `text` to `fd`, retrying short writes.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  auto temp_path = path;
  // The process id keeps temporary names of different processes apart. O_TRUNC clears a leftover
  // from an earlier run.
  temp_path += ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    // errno is saved first because close and unlink may overwrite it.
    const int error_number = errno;
    ::close(fd);
    ::unlink(temp_path.c_str());
    return error_number;
  }
  // close can report a deferred write error, so it is checked before the rename makes the new
  // content visible.
  if (::close(fd) != 0 || ::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp_path.c_str());
    return error_number;
  }
  return std::nullopt;
}

}  // namespace jb
