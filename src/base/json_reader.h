// Reading JSON answers: only the first value of a body counts, and the literal text of every
// number is kept so that values such as time stamps pass through without rounding.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"

namespace tarnwick {

struct JsonDocument {
  nlohmann::json root;
  // Literal text of each number, keyed by its JSON pointer (e.g. "/data/audioSpace/x").
  std::unordered_map<std::string, std::string> numberText;

  // The literal text of the number at `pointer`, or "" when there is none.
  std::string numberAt(const std::string& pointer) const;
};

// Parses the first JSON value of `body`; whatever follows it is ignored.
Result<JsonDocument> parseJson(std::string_view body);

// The JSON type name used in decoding errors ("string", "number", "object", ...).
std::string jsonTypeName(const nlohmann::json& value);

}  // namespace tarnwick
