#include "native/common/log.h"

#include <cstdio>
#include <string>

namespace jb {

void log_line(std::string_view area, std::string_view text) {
  // One write per line so lines from different threads do not interleave.
  std::string line;
  line.reserve(area.size() + text.size() + 4);
  line += '[';
  line += area;
  line += "] ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace jb
