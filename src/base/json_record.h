// Decoding JSON answers into plain records by key, the one way every answer of the service, the
// chat service and the token file is read. Absent or null keys leave fields as they are; a value
// of the wrong JSON type fails the decoding (or, read leniently, skips that field alone); only
// the first JSON value of a body counts, and its nesting is limited (see parseJson).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"

namespace tarnwick {

class JsonRecordReader {
 public:
  using Json = nlohmann::json;
  // `at` arguments are the JSON pointer of the object they read from ("" for the root): numbers
  // kept as their literal text are found by it.
  JsonRecordReader(const JsonDocument& doc, bool lenient) : doc_(doc), lenient_(lenient) {}

  // The error that stopped a strict decoding.
  const std::optional<Error>& error() const { return error_; }

  // Calls `decode(member, pointer)` for obj[key] when it is an object; false stops decoding.
  bool object(const Json& obj, const std::string& at, std::string_view key,
              const std::function<bool(const Json&, const std::string&)>& decode);
  // Calls `decodeElement(element, pointer)` for each element of the array obj[key].
  bool array(const Json& obj, const std::string& at, std::string_view key,
             const std::function<bool(const Json&, const std::string&)>& decodeElement);
  // Calls `decodeMember(name, value, pointer)` for each member of the object obj[key], in the
  // object's order.
  bool members(
      const Json& obj, const std::string& at, std::string_view key,
      const std::function<bool(const std::string&, const Json&, const std::string&)>& decodeMember);
  bool text(const Json& obj, std::string_view key, std::string& out);
  // A text field that the sender may also give as a number: its literal text is taken.
  bool textOrNumber(const Json& obj, const std::string& at, std::string_view key, std::string& out);
  bool flag(const Json& obj, std::string_view key, bool& out);
  bool int64(const Json& obj, std::string_view key, std::int64_t& out);
  // A number kept as its literal text; a string holding a valid number is taken too.
  bool numberText(const Json& obj, const std::string& at, std::string_view key, std::string& out);
  // Reports a value of the wrong JSON type; false when decoding must stop.
  bool mismatch(const Json& value, std::string_view key, std::string_view wanted);
  // Reports any other fault of a value; false when decoding must stop.
  bool refuse(std::string message);

  // Runs `decode` as a part of its own: when it fails, its error is returned and decoding goes
  // on as if it had not run, so that one bad entry of a list costs that entry alone.
  std::optional<Error> apart(const std::function<bool()>& decode);

  // obj[key] unless it is absent or null.
  static const Json* member(const Json& obj, std::string_view key);

 private:
  const JsonDocument& doc_;
  bool lenient_;
  std::optional<Error> error_;
};

struct JsonRecordOptions {
  // Where numbers are kept as their literal text (see parseJson).
  std::vector<JsonPath> numberTexts;
  // A body of JSON null is an empty record; otherwise it is refused like any other non-object.
  bool nullIsEmpty = true;
  // The body is one JSON value and nothing else (the program's own files): text after it is an
  // error rather than ignored.
  bool wholeBody = false;
};

// Decodes the first JSON value of `body`, an object, into a Record with
// `decode(reader, root, record)`, strictly. `what` names the record in errors ("a record",
// "a token").
template <typename Record, typename Decode>
Result<Record> decodeJsonRecord(std::string_view body, std::string_view what, Decode&& decode,
                                const JsonRecordOptions& options = {}) {
  auto doc = options.wholeBody ? parseWholeJson(body) : parseJson(body, options.numberTexts);
  if (!doc) return std::unexpected(doc.error());
  Record record;
  if (doc->root.is_null() && options.nullIsEmpty) return record;
  if (!doc->root.is_object()) {
    return fail(fmt::format("json: cannot decode {} into {}", jsonTypeName(doc->root), what));
  }
  JsonRecordReader reader(*doc, /*lenient=*/false);
  if (!decode(reader, doc->root, record)) return std::unexpected(*reader.error());
  return record;
}

// When `body`, which `who` ("the chat service") answered with HTTP `status`, is no JSON at all,
// the error for it, saying what it is instead: "the chat service answered with an HTML page,
// not JSON (HTTP 502)" (or "an empty body", or "text that is not JSON"). Nothing when the body
// starts like JSON: what is wrong with it is the decoder's to say ("json: cannot decode ...").
std::optional<Error> notJsonAnswer(std::string_view who, long status, std::string_view body);

}  // namespace tarnwick
