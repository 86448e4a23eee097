/*
 * Binds typed options to variables and finds them again by long name or letter. The add methods
 * write the default through the caller's pointer and keep that pointer in a Flag, so the variable
 * must outlive the flag. A lookup leads back to the Flag, whose assign converts a text and writes
 * through the same pointer. The kind of pointer held settles the type, which picks the conversion
 * and the rule for showing a default.
 */
#include "cli/flag_set.h"

#include "cli/flag_values.h"

namespace tarnwick::cli {

// The type is read off the pointer in the target, so the two cannot disagree. A new kind of target
// needs its own test here, or it would pass for kBool.
FlagType Flag::type() const {
  if (std::holds_alternative<std::string*>(target)) return FlagType::kString;
  if (std::holds_alternative<std::int64_t*>(target)) return FlagType::kInt;
  if (std::holds_alternative<std::vector<std::string>*>(target)) return FlagType::kStringList;
  return FlagType::kBool;
}

std::string Flag::displayName() const {
  return shorthand.empty() ? "--" + name : "-" + shorthand + ", --" + name;
}

// Const because it writes through the pointer and leaves the Flag itself alone. A failed
// conversion returns before the store, so the variable keeps what it held.
Status Flag::assign(std::string_view text) const {
  switch (type()) {
    case FlagType::kString:
      *std::get<std::string*>(target) = std::string(text);
      return {};
    case FlagType::kInt: {
      auto number = parseInteger(text);
      if (!number) return fail(number.error());
      *std::get<std::int64_t*>(target) = *number;
      return {};
    }
    case FlagType::kBool: {
      auto truth = parseTruthValue(text);
      if (!truth) return fail(truth.error());
      *std::get<bool*>(target) = *truth;
      return {};
    }
    case FlagType::kStringList: {
      std::vector<std::string>& list = *std::get<std::vector<std::string>*>(target);
      while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // A comma at position 0 marks an empty piece. For "a,,b" the first pass adds a and leaves
        // ",b", the second adds nothing and leaves "b", and the third finds no comma, adds b and
        // empties the text.
        if (comma != 0) list.emplace_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
      }
      return {};
    }
  }
  return {};
}

bool Flag::defaultWorthShowing() const {
  switch (type()) {
    case FlagType::kString:
    case FlagType::kStringList:
      return !defaultText.empty();
    case FlagType::kInt:
      return defaultText != "0";
    case FlagType::kBool:
      return defaultText != "false";
  }
  return false;
}

Flag& FlagSet::addString(std::string* target, std::string name, std::string shorthand,
                         std::string defaultValue, std::string usage) {
  *target = defaultValue;
  // The default is moved only after the copy into the variable above; the other way round the
  // variable would get a moved-from string.
  return flags_.emplace_back(Flag{.name = std::move(name),
                                  .shorthand = std::move(shorthand),
                                  .usage = std::move(usage),
                                  .target = target,
                                  .defaultText = std::move(defaultValue)});
}

Flag& FlagSet::addInt(std::int64_t* target, std::string name, std::string shorthand,
                      std::int64_t defaultValue, std::string usage) {
  *target = defaultValue;
  return flags_.emplace_back(Flag{.name = std::move(name),
                                  .shorthand = std::move(shorthand),
                                  .usage = std::move(usage),
                                  .target = target,
                                  .defaultText = std::to_string(defaultValue)});
}

Flag& FlagSet::addBool(bool* target, std::string name, std::string shorthand, bool defaultValue,
                       std::string usage) {
  *target = defaultValue;
  return flags_.emplace_back(Flag{.name = std::move(name),
                                  .shorthand = std::move(shorthand),
                                  .usage = std::move(usage),
                                  .target = target,
                                  .defaultText = defaultValue ? "true" : "false"});
}

Flag& FlagSet::addStringList(std::vector<std::string>* target, std::string name,
                             std::string shorthand, std::string usage) {
  target->clear();
  return flags_.emplace_back(Flag{.name = std::move(name),
                                  .shorthand = std::move(shorthand),
                                  .usage = std::move(usage),
                                  .target = target});
}

Flag& FlagSet::addOwnedBool(std::string name, std::string shorthand, std::string usage) {
  auto storage = std::make_shared<bool>(false);
  Flag& flag =
      addBool(storage.get(), std::move(name), std::move(shorthand), false, std::move(usage));
  // Moving the shared_ptr leaves the bool where it is, so the pointer already in the target stays
  // good.
  flag.ownedStorage = std::move(storage);
  return flag;
}

const Flag* FlagSet::find(std::string_view name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

bool FlagSet::hasShorthand(std::string_view shorthand) const {
  for (const Flag& flag : flags_) {
    // Flags without a short form hold an empty shorthand, which an empty argument would otherwise
    // match.
    if (!shorthand.empty() && flag.shorthand == shorthand) return true;
  }
  return false;
}

// The first match wins, so the order of the list decides between flags of one name. The pointers
// must be non-null.
const Flag* FlagLookup::byName(std::string_view name) const {
  for (const Flag* flag : flags_) {
    if (flag->name == name) return flag;
  }
  return nullptr;
}

const Flag* FlagLookup::byShorthand(std::string_view letter) const {
  for (const Flag* flag : flags_) {
    if (!letter.empty() && flag->shorthand == letter) return flag;
  }
  return nullptr;
}

bool boolValue(const Flag& flag) {
  // get_if gives null for another type of target, so such a flag reads as false instead of
  // throwing.
  bool* const* value = std::get_if<bool*>(&flag.target);
  return value != nullptr && **value;
}

}  // namespace tarnwick::cli
