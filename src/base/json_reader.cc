#include "base/json_reader.h"

#include <vector>

namespace tarnwick {
namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

std::string escapePointerToken(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the document with the library's own DOM builder and notes, on the side, where each
// number stands and how it was written.
class NumberKeepingSax {
 public:
  explicit NumberKeepingSax(JsonDocument& doc) : doc_(doc), dom_(doc.root, false) {}

  bool null() { return scalar(dom_.null()); }
  bool boolean(bool v) { return scalar(dom_.boolean(v)); }
  bool number_integer(Json::number_integer_t v) {
    doc_.numberText[pointer()] = std::to_string(v);
    return scalar(dom_.number_integer(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    doc_.numberText[pointer()] = std::to_string(v);
    return scalar(dom_.number_unsigned(v));
  }
  bool number_float(Json::number_float_t v, const std::string& text) {
    doc_.numberText[pointer()] = text;
    return scalar(dom_.number_float(v, text));
  }
  bool string(std::string& v) { return scalar(dom_.string(v)); }
  bool binary(Json::binary_t& v) { return scalar(dom_.binary(v)); }
  bool start_object(std::size_t n) {
    frames_.push_back({false, 0, {}});
    return dom_.start_object(n);
  }
  bool key(std::string& k) {
    frames_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() { return closeContainer(dom_.end_object()); }
  bool start_array(std::size_t n) {
    frames_.push_back({true, 0, {}});
    return dom_.start_array(n);
  }
  bool end_array() { return closeContainer(dom_.end_array()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
  };

  std::string pointer() const {
    std::string out;
    for (const Frame& f : frames_) {
      out += '/';
      out += f.array ? std::to_string(f.index) : escapePointerToken(f.key);
    }
    return out;
  }
  bool scalar(bool ok) {
    valueDone();
    return ok;
  }
  bool closeContainer(bool ok) {
    frames_.pop_back();
    valueDone();
    return ok;
  }
  void valueDone() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  JsonDocument& doc_;
  DomBuilder dom_;
  std::vector<Frame> frames_;
  std::string error_;
};

// The library prefixes its messages with an internal code ("[json.exception.parse_error.101] ").
std::string withoutLibraryCode(std::string message) {
  if (!message.empty() && message.front() == '[') {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

}  // namespace

std::string JsonDocument::numberAt(const std::string& pointer) const {
  auto it = numberText.find(pointer);
  return it == numberText.end() ? std::string() : it->second;
}

Result<JsonDocument> parseJson(std::string_view body) {
  JsonDocument doc;
  NumberKeepingSax sax(doc);
  bool ok = false;
  try {
    ok = Json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json,
                         /*strict=*/false);
  } catch (const std::exception& ex) {
    return fail(withoutLibraryCode(ex.what()));
  }
  if (!ok) {
    return fail(withoutLibraryCode(sax.error().empty() ? "invalid JSON" : sax.error()));
  }
  return doc;
}

std::string jsonTypeName(const nlohmann::json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "unknown";
  }
}

}  // namespace tarnwick
