// Reading JSON answers from the network: only the first value of a body counts, nesting is
// limited, and the literal text of the numbers a caller names is kept so that values such as
// time stamps pass through without rounding.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// Deeper answers are refused: no answer of the service comes close, and a deep one would
// only cost stack and memory.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Where a number's literal text is wanted: object keys from the root, with "*" standing for
// any array index or key, e.g. {"data", "audioSpaces", "*", "metadata", "started_at"}.
using JsonPath = std::vector<std::string>;

struct JsonDocument {
  nlohmann::json root;
  // Literal text of the numbers at the wanted paths, keyed by their JSON pointer
  // (e.g. "/data/audioSpace/metadata/started_at").
  std::unordered_map<std::string, std::string> numberText;

  // The literal text of the number at `pointer`, or "" when none was kept there.
  std::string numberAt(const std::string& pointer) const;
};

// Parses the first JSON value of `body`; whatever follows it is ignored. Keeps the literal
// text of every number found at one of `keepNumberTextAt`, at a cost linear in the body.
Result<JsonDocument> parseJson(std::string_view body,
                               const std::vector<JsonPath>& keepNumberTextAt = {});

// Parses `text` as exactly one JSON value: anything but white space after it is an error.
Result<JsonDocument> parseWholeJson(std::string_view text);

// `name` as one reference token of a JSON pointer ("~" and "/" escaped).
std::string jsonPointerToken(std::string_view name);

// The JSON type name used in decoding errors ("string", "number", "object", ...).
std::string jsonTypeName(const nlohmann::json& value);

// A short text of `value` for an error message: scalars as JSON, cut after a few dozen bytes;
// arrays and objects only by their kind, never their content.
std::string jsonValueForMessage(const nlohmann::json& value);

}  // namespace tarnwick
