// ASCII romanisation of single characters, for building file names.
#pragma once

#include <string_view>

namespace tarnwick::naming {

// The ASCII text that stands for `codePoint` (U+0080..U+FFFF): often one letter, sometimes
// several, possibly ending in a space, possibly empty. Empty for every other code point.
std::string_view transliteration(char32_t codePoint);

}  // namespace tarnwick::naming
