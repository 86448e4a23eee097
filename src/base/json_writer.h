// Compact JSON output shared by every file and request body the program writes. Strings are
// escaped so that the output is safe to embed in HTML: "<", ">", "&", U+2028 and U+2029 are
// written as \u escapes, and bytes that are not valid UTF-8 become \ufffd.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarnwick {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view value);
  void boolean(bool value);
  void integer(std::int64_t value);
  // A number written unquoted exactly as `literal` reads; the caller vouches that it is one.
  void rawNumber(std::string_view literal);
  // Any parsed value; object keys come out in the value's own order (sorted for nlohmann::json).
  void value(const nlohmann::json& value);

  const std::string& text() const { return out_; }

 private:
  void separate();

  std::string out_;
  bool needComma_ = false;
};

// `value` as one line of compact JSON, object keys in sorted byte order.
std::string toCompactJson(const nlohmann::json& value);

}  // namespace tarnwick
