#pragma once
// Test helper: collects what is written to the standard error stream.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "native/test/temp_dir.h"

namespace jb::host::test {

// Collects everything written to the standard error stream (file descriptor
// 2, so GLib's and libsecret's messages too) while it lives.
class StderrCapture {
 public:
  StderrCapture() : path_(dir_.path() / "stderr") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture and returns what was written.
  std::string finish() {
    restore();
    std::ifstream file(path_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  jb::test::TempDir dir_;
  std::filesystem::path path_;
  int saved_ = -1;
};

}  // namespace jb::host::test
