/*
 * Converts option texts to numbers and truth values, with errors that quote the whole text as
 * typed. An integer is read in one pass: sign, base prefix, then digits gathered into an unsigned
 * magnitude while underscores are skipped. Where the underscores stood is checked afterwards on
 * the full text, and the range and sign come last.
 */
#include "cli/flag_values.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "cli/quoting.h"

namespace tarnwick::cli {
namespace {

// Letters count on from 10 up to 35 for z, whatever the base; the caller rejects values that are
// not below its base.
std::optional<unsigned> digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  const char l = asciiLower(c);
  if (l >= 'a' && l <= 'z') return static_cast<unsigned>(l - 'a' + 10);
  return std::nullopt;
}

// Underscores only between digits, or between a base prefix and a digit.
bool underscoresWellPlaced(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  std::size_t i = 0;
  bool hex = false;
  if (text.size() >= 2 && text[0] == '0' &&
      (asciiLower(text[1]) == 'b' || asciiLower(text[1]) == 'o' || asciiLower(text[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, so "0x_1F" passes, while "0x_" fails because it ends on the
    // underscore.
    saw = '0';
    hex = asciiLower(text[1]) == 'x';
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

std::unexpected<Error> integerError(std::string_view text, const char* reason) {
  return fail("strconv.ParseInt: parsing " + quoteText(text) + ": " + reason);
}

}  // namespace

Result<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return integerError(text, "invalid syntax");

  unsigned base = 10;
  if (digits[0] == '0') {
    // A prefix needs a digit behind it. "0x" is too short, is read as octal, and fails on the x.
    const char prefix = digits.size() >= 3 ? asciiLower(digits[1]) : '\0';
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') {
      base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
      digits.remove_prefix(2);
    } else {
      base = 8;
      // For "0" this leaves no digits, the loop below does not run, and the result is 0.
      digits.remove_prefix(1);
    }
  }

  constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  bool sawUnderscore = false;
  for (const char c : digits) {
    if (c == '_') {
      sawUnderscore = true;
      continue;
    }
    const auto value = digitValue(c);
    if (!value || *value >= base) return integerError(text, "invalid syntax");
    // Tests before multiplying, so the magnitude never passes 2^63 or wraps. The loop goes on
    // after an overflow because a bad character further along must still be reported as invalid
    // syntax.
    if (magnitude > (kMagnitudeLimit - *value) / base) {
      overflow = true;
    } else {
      magnitude = magnitude * base + *value;
    }
  }
  if (sawUnderscore && !underscoresWellPlaced(text)) return integerError(text, "invalid syntax");
  // A magnitude of exactly 2^63 fits only with a minus sign, as INT64_MIN.
  if (overflow || magnitude > kMagnitudeLimit || (!negative && magnitude == kMagnitudeLimit)) {
    return integerError(text, "value out of range");
  }
  // Negates in unsigned arithmetic, since 2^63 has no positive int64_t to negate. For 5 this gives
  // 2^64 - 5, which converts to -5.
  if (negative) return static_cast<std::int64_t>(~magnitude + 1);
  return static_cast<std::int64_t>(magnitude);
}

Result<bool> parseTruthValue(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return fail("strconv.ParseBool: parsing " + quoteText(text) + ": invalid syntax");
}

}  // namespace tarnwick::cli
