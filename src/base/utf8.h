// Reading UTF-8 one character at a time, with bad bytes reported rather than guessed at.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at `pos` and advances `pos` past it. A byte that does not start a
// valid, shortest-form sequence (or a surrogate) yields kReplacement and advances by one.
char32_t next(std::string_view text, std::size_t& pos);

// Whether `text` is well-formed UTF-8 throughout.
bool valid(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that ends between two characters (a
// bad byte counts as one).
std::string_view prefix(std::string_view text, std::size_t maxBytes);

// Appends the UTF-8 form of `c`.
void append(std::string& out, char32_t c);

}  // namespace tarnwick::utf8
