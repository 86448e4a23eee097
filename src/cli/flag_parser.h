// Reading the option words of a command line: "--name value", "--name=value", "-n value",
// "-nvalue", "-n=value", grouped letters ("-lq value"), flags that take no value, and "--",
// after which every word is positional. Options may stand anywhere among the words.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/flag_set.h"

namespace tarnwick::cli {

// Stores every option's value and returns the remaining (positional) words in order.
// Errors carry the parser's messages, e.g. "unknown flag: --foo".
Result<std::vector<std::string>> parseFlagWords(const std::vector<std::string>& words,
                                                const FlagLookup& flags);

// The words that may name a subcommand: neither options nor the value word after an option
// that takes one, and none after "--". Unknown options count as taking a value.
std::vector<std::string> commandWords(const std::vector<std::string>& words,
                                      const FlagLookup& flags);

// `words` less the first word equal to `name` that is neither an option nor an option value.
std::vector<std::string> withoutCommandWord(const std::vector<std::string>& words,
                                            const std::string& name, const FlagLookup& flags);

}  // namespace tarnwick::cli
