// Quoting of user-typed words inside parser messages, so that blanks, quotes and control
// characters stay visible: "abc", 'c', [`foo` `bar`].
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

// Double-quoted, with backslash escapes for quotes, backslashes, control and invisible
// characters, and \xNN for bytes that are not UTF-8.
std::string quoteText(std::string_view text);

// The first character of `text` (a UTF-8 sequence, or one stray byte) in single quotes.
std::string quoteCharacter(std::string_view text);

// A bracketed list of back-quoted words; a word that cannot stand between back quotes is
// double-quoted instead.
std::string backquoteList(const std::vector<std::string>& words);

}  // namespace tarnwick::cli
