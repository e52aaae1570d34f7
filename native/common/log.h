#pragma once
// Diagnostics: one line on the standard error stream, prefixed with the area
// in brackets ("[tray] unavailable: ..."). Never pass secret material here.

#include <string_view>

namespace jb {

void log_line(std::string_view area, std::string_view text);

}  // namespace jb
