#pragma once
// Overwriting memory that held secret material before it is released.

#include <string.h>

#include <string>

namespace jb {

// Zeroes the string's bytes in place (the compiler may not drop the write),
// then empties it.
inline void wipe(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

// Zeroes every string value inside a JSON document (object keys are names,
// not secrets, and stay). Works for every nlohmann::basic_json flavour.
template <class Json>
void wipe_json_strings(Json& value) {
  if (value.is_string()) {
    wipe(value.template get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& child : value) wipe_json_strings(child);
  }
}

}  // namespace jb
