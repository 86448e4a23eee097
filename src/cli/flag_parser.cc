/*
 * Parses command-line words into flag values and positional words, and finds which words can name
 * a command. parseFlagWords walks the words and hands each option to parseLongOption or
 * parseShortGroup, which assign the value and move the shared index `next` past any value word
 * they take. commandWords and withoutCommandWord assign nothing; they rely on plainWordPositions,
 * which uses the flags only to skip options and their values.
 */
#include "cli/flag_parser.h"

#include <cstddef>
#include <string_view>

#include "base/utf8.h"
#include "cli/quoting.h"

namespace tarnwick::cli {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

Status assignValue(const Flag& flag, std::string_view value) {
  auto assigned = flag.assign(value);
  if (!assigned) {
    return fail("invalid argument " + quoteText(value) + " for " + quoteText(flag.displayName()) +
                " flag: " + assigned.error().message());
  }
  return {};
}

// Reads one "--name[=value]" word, taking the value from the following words when needed.
Status parseLongOption(const std::string& word, const std::vector<std::string>& words,
                       std::size_t& next, const FlagLookup& flags) {
  const std::string_view body = std::string_view(word).substr(2);
  // Rejects an empty name, as in "--=x", and a third dash, as in "---x", before any lookup.
  if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + word);
  const auto equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const Flag* flag = flags.byName(name);
  if (flag == nullptr) return fail("unknown flag: --" + std::string(name));

  // An attached value wins for every kind of flag, which is how "--verbose=false" can turn a
  // switch off. "--name=" assigns an empty value.
  if (equals != std::string_view::npos) return assignValue(*flag, body.substr(equals + 1));
  if (!flag->takesValue()) return assignValue(*flag, "true");
  // The next word is taken whatever it looks like, so "--out -x" assigns "-x" and "--out --"
  // assigns "--" instead of ending the options.
  if (next < words.size()) return assignValue(*flag, words[next++]);
  return fail("flag needs an argument: " + word);
}

// Measures in bytes the UTF-8 character at `pos`, so a shorthand may be longer than one byte.
// parseShortGroup advances by this length and needs it to be at least 1 to finish.
std::size_t letterLength(std::string_view group, std::size_t pos) {
  std::size_t end = pos;
  utf8::next(group, end);
  return end - pos;
}

// Reads one "-abc" word: each letter a flag, the last one that takes a value may have it
// attached ("-ovalue", "-o=value") or in the next word.
Status parseShortGroup(const std::string& word, const std::vector<std::string>& words,
                       std::size_t& next, const FlagLookup& flags) {
  const std::string_view group = std::string_view(word).substr(1);
  for (std::size_t pos = 0; pos < group.size();) {
    const std::size_t length = letterLength(group, pos);
    const std::string_view letter = group.substr(pos, length);
    const Flag* flag = flags.byShorthand(letter);
    if (flag == nullptr) {
      return fail("unknown shorthand flag: " + quoteCharacter(letter) + " in -" +
                  std::string(group));
    }
    const std::string_view rest = group.substr(pos + length);
    // Needs at least one character after "=": "-o=x" assigns "x", but in "-o=" the "=" is left to
    // the checks below and becomes the value if o takes one.
    if (rest.size() >= 2 && rest[0] == '=') return assignValue(*flag, rest.substr(1));
    if (!flag->takesValue()) {
      if (auto assigned = assignValue(*flag, "true"); !assigned) return assigned;
      pos += length;
      continue;
    }
    // The first letter that takes a value ends the group. In "-vofile", with v a switch and o
    // taking a value, v gets "true" and o gets "file".
    if (!rest.empty()) return assignValue(*flag, rest);
    if (next < words.size()) return assignValue(*flag, words[next++]);
    return fail("flag needs an argument: " + quoteCharacter(letter) + " in -" + std::string(group));
  }
  return {};
}

// True when `word` is an option that is followed by a separate value word.
bool consumesNextWord(const std::string& word, const FlagLookup& flags) {
  if (word.find('=') != std::string::npos) return false;
  if (startsWith(word, "--")) {
    const Flag* flag = flags.byName(std::string_view(word).substr(2));
    // An unknown option is assumed to take a value, so the word after it is not mistaken for a
    // command name.
    return flag == nullptr || flag->takesValue();
  }
  if (word.size() == 2 && word[0] == '-') {
    const Flag* flag = flags.byShorthand(std::string_view(word).substr(1));
    return flag == nullptr || flag->takesValue();
  }
  return false;
}

}  // namespace

// Options and positional words may be mixed, and the positional ones keep their order. Parsing
// stops at the first bad option, but flags assigned before it keep their new values.
Result<std::vector<std::string>> parseFlagWords(const std::vector<std::string>& words,
                                                const FlagLookup& flags) {
  std::vector<std::string> positional;
  std::size_t next = 0;
  while (next < words.size()) {
    // `next` moves on before the option is parsed, so the helpers find a possible value at
    // words[next].
    const std::string& word = words[next++];
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      // Everything after "--" is positional, even words that start with "-"; the "--" itself is
      // dropped.
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(next),
                        words.end());
      break;
    }
    Status parsed = word[1] == '-' ? parseLongOption(word, words, next, flags)
                                   : parseShortGroup(word, words, next, flags);
    if (!parsed) return fail(parsed.error());
  }
  return positional;
}

namespace {

// Positions of the words that are neither options nor an option's value, up to "--".
std::vector<std::size_t> plainWordPositions(const std::vector<std::string>& words,
                                            const FlagLookup& flags) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (startsWith(word, "-")) {
      // Skipping the value also skips a "--" that stands as one, so it does not end the search.
      if (consumesNextWord(word, flags)) ++i;
      continue;
    }
    positions.push_back(i);
  }
  return positions;
}

}  // namespace

std::vector<std::string> commandWords(const std::vector<std::string>& words,
                                      const FlagLookup& flags) {
  std::vector<std::string> found;
  for (std::size_t i : plainWordPositions(words, flags)) {
    // An empty word cannot name a command, but its position still counts as plain.
    if (!words[i].empty()) found.push_back(words[i]);
  }
  return found;
}

// Removes only the first plain word equal to `name`. If --out takes a value, {"--out", "add",
// "add", "x"} without "add" gives {"--out", "add", "x"}: the first "add" is the option's value and
// stays. With no match the words come back unchanged.
std::vector<std::string> withoutCommandWord(const std::vector<std::string>& words,
                                            const std::string& name, const FlagLookup& flags) {
  for (std::size_t i : plainWordPositions(words, flags)) {
    if (words[i] == name) {
      std::vector<std::string> rest = words;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      return rest;
    }
  }
  return words;
}

}  // namespace tarnwick::cli
