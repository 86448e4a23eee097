// Typed command-line options bound to variables, and the ordered set a command defines.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tarnwick::cli {

enum class FlagType { kString, kInt, kBool, kStringList };

// Where a flag writes its value.
using FlagTarget = std::variant<std::string*, std::int64_t*, bool*, std::vector<std::string>*>;

struct Flag {
  std::string name;       // long name, without the dashes
  std::string shorthand;  // one letter, or empty
  std::string usage;      // help text
  FlagTarget target;
  std::string defaultText;  // the value before parsing, written as text
  bool hidden = false;
  // Keeps the variable alive when the parser owns it rather than the caller.
  std::shared_ptr<void> ownedStorage;

  FlagType type() const;
  // Flags (truth values) take no separate value word.
  bool takesValue() const { return type() != FlagType::kBool; }
  // "-s, --space" for a flag with a short form, else "--replay-wait".
  std::string displayName() const;
  // Converts `text` and stores it; the error is the conversion's reason alone.
  Status assign(std::string_view text) const;
  // True when the default shows in help: a non-empty text, a non-zero number, a true flag.
  bool defaultWorthShowing() const;
};

// The flags one command defines, in the order they were added. Adding a flag stores its
// default into the bound variable.
class FlagSet {
 public:
  Flag& addString(std::string* target, std::string name, std::string shorthand,
                  std::string defaultValue, std::string usage);
  Flag& addInt(std::int64_t* target, std::string name, std::string shorthand,
               std::int64_t defaultValue, std::string usage);
  Flag& addBool(bool* target, std::string name, std::string shorthand, bool defaultValue,
                std::string usage);
  // A list that starts empty; every use of the flag adds its value split at commas, empty
  // pieces left out ("-u a,b -u c" gives a, b, c).
  Flag& addStringList(std::vector<std::string>* target, std::string name, std::string shorthand,
                      std::string usage);
  // A truth-valued flag whose variable the set keeps; read it back with value().
  Flag& addOwnedBool(std::string name, std::string shorthand, std::string usage);

  const Flag* find(std::string_view name) const;
  bool hasShorthand(std::string_view shorthand) const;
  bool empty() const { return flags_.empty(); }

  auto begin() const { return flags_.begin(); }
  auto end() const { return flags_.end(); }

 private:
  std::deque<Flag> flags_;  // stable addresses: flags are referred to by pointer
};

// The flags a word parser sees for one command: its own and those it inherits.
class FlagLookup {
 public:
  explicit FlagLookup(std::vector<const Flag*> flags) : flags_(std::move(flags)) {}

  const Flag* byName(std::string_view name) const;
  const Flag* byShorthand(std::string_view letter) const;
  const std::vector<const Flag*>& all() const { return flags_; }

 private:
  std::vector<const Flag*> flags_;
};

// Reads a truth-valued flag's current value.
bool boolValue(const Flag& flag);

}  // namespace tarnwick::cli
