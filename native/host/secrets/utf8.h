#pragma once
// UTF-8 validation as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF; U+0000 is valid (GLib's validator refuses it).

#include <string_view>

namespace jb::host {

bool is_valid_utf8(std::string_view text);

}  // namespace jb::host
