/*
 * Reads typed fields out of parsed JSON and settles what happens when one is missing or of the
 * wrong kind. The field readers look their key up through member(), leave the output alone when
 * nothing is there, and report a wrong type through mismatch(), which ends in refuse(). There
 * strict or lenient reading decides: false goes back up through the nested callbacks and stops
 * decoding, true lets it go on.
 */
#include "base/json_record.h"

namespace tarnwick {
namespace {

using Json = nlohmann::json;

// A JSON number and nothing else: no blanks or trailing text.
bool isNumberLiteral(const std::string& s) {
  // parseWholeJson() allows white space around a value, so blanks are ruled out first: "12"
  // passes, " 12" and "" do not.
  if (s.empty() || s.find_first_of(" \t\r\n") != std::string::npos) return false;
  const auto value = parseWholeJson(s);
  return value && value->root.is_number();
}

}  // namespace

// The pointer leads into `obj` itself and holds only while that is alive and unchanged.
const Json* JsonRecordReader::member(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool JsonRecordReader::object(const Json& obj, const std::string& at, std::string_view key,
                              const std::function<bool(const Json&, const std::string&)>& decode) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (!v->is_object()) return mismatch(*v, key, "object");
  return decode(*v, at + "/" + std::string(key));
}

bool JsonRecordReader::array(
    const Json& obj, const std::string& at, std::string_view key,
    const std::function<bool(const Json&, const std::string&)>& decodeElement) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (!v->is_array()) return mismatch(*v, key, "array");
  const std::string here = at + "/" + std::string(key);
  for (std::size_t i = 0; i < v->size(); ++i) {
    // One false ends the loop in a lenient reading too; an element decoded inside apart() can fail
    // alone.
    if (!decodeElement((*v)[i], here + "/" + std::to_string(i))) return false;
  }
  return true;
}

bool JsonRecordReader::members(
    const Json& obj, const std::string& at, std::string_view key,
    const std::function<bool(const std::string&, const Json&, const std::string&)>& decodeMember) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (!v->is_object()) return mismatch(*v, key, "object");
  const std::string here = at + "/" + std::string(key);
  for (const auto& [name, value] : v->items()) {
    // Names come from the data and may hold "/" or "~", which would break the pointer: "a/b"
    // becomes "a~1b".
    if (!decodeMember(name, value, here + "/" + jsonPointerToken(name))) return false;
  }
  return true;
}

bool JsonRecordReader::text(const Json& obj, std::string_view key, std::string& out) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return mismatch(*v, key, "string");
  out = v->get<std::string>();
  return true;
}

bool JsonRecordReader::textOrNumber(const Json& obj, const std::string& at, std::string_view key,
                                    std::string& out) {
  const Json* v = member(obj, key);
  if (v == nullptr || !v->is_number()) return text(obj, key, out);
  // The parsed value may have been rounded, so the kept text is taken. When this path was not
  // among those kept, `out` becomes "".
  out = doc_.numberAt(at + "/" + std::string(key));
  return true;
}

bool JsonRecordReader::flag(const Json& obj, std::string_view key, bool& out) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (!v->is_boolean()) return mismatch(*v, key, "bool");
  out = v->get<bool>();
  return true;
}

bool JsonRecordReader::int64(const Json& obj, std::string_view key, std::int64_t& out) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  // The library holds non-negative integers as unsigned, so 9223372036854775808, one past
  // INT64_MAX, is an integer here but would not fit. 1.0 is a float and is refused.
  if (v->is_number_integer() &&
      (!v->is_number_unsigned() || v->get<std::uint64_t>() <= INT64_MAX)) {
    out = v->get<std::int64_t>();
    return true;
  }
  return mismatch(*v, key, "int64");
}

bool JsonRecordReader::numberText(const Json& obj, const std::string& at, std::string_view key,
                                  std::string& out) {
  const Json* v = member(obj, key);
  if (v == nullptr) return true;
  if (v->is_number()) {
    out = doc_.numberAt(at + "/" + std::string(key));
    return true;
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (isNumberLiteral(s)) {
      out = s;
      return true;
    }
    return refuse(fmt::format("json: invalid number literal, trying to decode {} into number",
                              jsonValueForMessage(*v)));
  }
  return mismatch(*v, key, "number");
}

bool JsonRecordReader::mismatch(const Json& value, std::string_view key, std::string_view wanted) {
  return refuse(fmt::format("json: cannot decode {} into field \"{}\" of type {}",
                            jsonTypeName(value), key, wanted));
}

std::optional<Error> JsonRecordReader::apart(const std::function<bool()>& decode) {
  std::optional<Error> before = std::move(error_);
  // A moved-from optional still holds a value; without the reset an old error could pass for this
  // part's own.
  error_.reset();
  const bool decoded = decode();
  std::optional<Error> failure = std::move(error_);
  // Only the error state is put back: fields that `decode` wrote before failing keep their new
  // values.
  error_ = std::move(before);
  if (decoded) return std::nullopt;
  return failure ? std::move(failure) : Error("the value could not be decoded");
}

bool JsonRecordReader::refuse(std::string message) {
  if (lenient_) return true;  // skip this field, keep the rest
  // decodeJsonRecord() dereferences error() when a decoding gives false, so the error must be set
  // before false is returned.
  error_ = Error(std::move(message));
  return false;
}

std::optional<Error> notJsonAnswer(std::string_view who, long status, std::string_view body) {
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  std::string_view what;
  if (start == std::string_view::npos) {
    what = "an empty body, not JSON";
  } else if (body[start] == '<') {
    what = "an HTML page, not JSON";
  } else if (std::string_view("{[\"-0123456789tfn").find(body[start]) == std::string_view::npos) {
    what = "text that is not JSON";
  } else {
    // Only the first byte is judged: t, f and n may open true, false and null, so a body such as
    // "not found" also ends here.
    return std::nullopt;
  }
  return Error(fmt::format("{} answered with {} (HTTP {})", who, what, status));
}

}  // namespace tarnwick
