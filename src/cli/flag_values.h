// Turning typed option values into numbers and truth values.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace tarnwick::cli {

// A signed 64-bit integer: optional sign, then decimal digits or a base prefix (0x, 0o or a
// leading 0, 0b; either letter case), with single underscores allowed between digits when a
// prefix is present or the number is decimal. Errors read like
//   strconv.ParseInt: parsing "abc": invalid syntax
//   strconv.ParseInt: parsing "99999999999999999999": value out of range
Result<std::int64_t> parseInteger(std::string_view text);

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False. Errors read like
//   strconv.ParseBool: parsing "yes": invalid syntax
Result<bool> parseTruthValue(std::string_view text);

}  // namespace tarnwick::cli
