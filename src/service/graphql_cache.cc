/*
 * Turns learned queries into one line of JSON and back, and keeps that line in a file. Decoding
 * checks the version, the counts, the names and the members it knows, and the first failure
 * rejects the whole text, so a caller gets a complete map or an error, not a part of one. A
 * missing file counts as an empty map. No state is kept between calls: a caller that changes one
 * entry has to read, alter and write the whole map itself.
 */
#include "service/graphql_cache.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/file_path.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/data_seal.h"
#include "platform/small_file.h"
#include "service/graphql_answer.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Written into the file and compared on reading; a file with another number is refused, not
// converted.
constexpr int kCacheVersion = 1;
// The error texts below spell out 32 and 256, so they have to change together with these two
// limits.
constexpr std::size_t kMaxOperations = 32;
constexpr std::size_t kMaxSwitches = 256;
constexpr std::size_t kOperationNameMaxLength = 64;
constexpr std::size_t kSourceMaxLength = 128;
constexpr std::size_t kTimeMaxLength = 32;

// ASCII ranges are compared directly, so the locale plays no part. Empty text passes, since all_of
// holds for no characters; isOperationName() therefore tests for it separately.
bool textOf(std::string_view text, std::size_t maxLength, std::string_view extraCharacters) {
  return text.size() <= maxLength && std::ranges::all_of(text, [&](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  extraCharacters.find(c) != std::string_view::npos;
         });
}

bool isOperationName(std::string_view name) {
  return !name.empty() && textOf(name, kOperationNameMaxLength, "");
}

// The member `key` as a text that `valid` accepts; "" when it is absent.
Result<std::string> textMember(const Json& object, const char* key,
                               bool (*valid)(std::string_view)) {
  const auto found = object.find(key);
  if (found == object.end()) return std::string();
  // The type test has to come first: get_ref throws when the value is not a string.
  if (!found->is_string() || !valid(found->get_ref<const std::string&>())) {
    return fail(std::string("\"") + key +
                "\" is not what it should be: " + jsonValueForMessage(*found));
  }
  return found->get<std::string>();
}

Result<LearnedQuery> learnedQueryOf(const Json& value) {
  if (!value.is_object()) return fail("not an object");
  LearnedQuery learned;
  auto id = textMember(value, "id",
                       [](std::string_view text) { return text.empty() || isQueryId(text); });
  if (!id) return std::unexpected(id.error());
  auto source = textMember(
      value, "source", [](std::string_view text) { return textOf(text, kSourceMaxLength, "._-"); });
  if (!source) return std::unexpected(source.error());
  auto learnedAt = textMember(
      value, "learnedAt", [](std::string_view text) { return textOf(text, kTimeMaxLength, ":-"); });
  if (!learnedAt) return std::unexpected(learnedAt.error());
  learned.id = std::move(*id);
  learned.source = std::move(*source);
  learned.learnedAt = std::move(*learnedAt);
  // Absent switches leave the map empty; switches of another type, null included, are an error.
  if (const auto switches = value.find("switches"); switches != value.end()) {
    if (!switches->is_object() || switches->size() > kMaxSwitches) {
      return fail("\"switches\" is not an object of at most 256 switches");
    }
    for (const auto& [name, on] : switches->items()) {
      if (!isFeatureSwitchName(name) || !on.is_boolean()) {
        return fail("a feature switch that is not one: " + jsonValueForMessage(name));
      }
      learned.switches.emplace(name, on.get<bool>());
    }
  }
  return learned;
}

}  // namespace

std::string toGraphQLCacheJson(const LearnedQueries& learned) {
  // Starts as an object, not as a default Json, which is null: an empty map must come out as {}
  // because decodeGraphQLCache() refuses anything else under "queries".
  Json queries = Json::object();
  for (const auto& [name, query] : learned) {
    Json switches = Json::object();
    for (const auto& [switchName, on] : query.switches) switches[switchName] = on;
    queries[name] = {{"id", query.id},
                     {"switches", switches},
                     {"source", query.source},
                     {"learnedAt", query.learnedAt}};
  }
  return toCompactJson({{"version", kCacheVersion}, {"queries", queries}});
}

Result<LearnedQueries> decodeGraphQLCache(std::string_view text) {
  auto document = parseWholeJson(text);
  if (!document) return std::unexpected(document.error());
  const Json& root = document->root;
  if (!root.is_object()) return fail("not a JSON object");
  const auto version = root.find("version");
  // Read as 64 bits so that 4294967297 is not cut down to 1, as it could be in a 32-bit int. A
  // version of 1.0 is refused too, since it is not an integer.
  if (version == root.end() || !version->is_number_integer() ||
      version->get<std::int64_t>() != kCacheVersion) {
    return fail("not version 1 of the cache");
  }
  const auto queries = root.find("queries");
  if (queries == root.end() || !queries->is_object() || queries->size() > kMaxOperations) {
    return fail("no \"queries\" object of at most 32 operations");
  }
  LearnedQueries learned;
  for (const auto& [name, value] : queries->items()) {
    if (!isOperationName(name)) {
      return fail("an operation name that is not one: " + jsonValueForMessage(name));
    }
    auto query = learnedQueryOf(value);
    if (!query) return fail(Error::wrap(name + ": ", query.error()));
    learned.emplace(name, std::move(*query));
  }
  return learned;
}

Result<LearnedQueries> readGraphQLCache(const fs::path& file) {
  auto text = platform::readSmallRegularFile(file, kGraphQLCacheMaxBytes);
  // Tested before the other errors: a file that is not there is the normal state before anything
  // was learned.
  if (!text && text.error().missing) return LearnedQueries();
  if (!text) return std::unexpected(text.error().error);
  auto learned = decodeGraphQLCache(*text);
  if (!learned) return fail(Error::wrap(pathText(file) + " is damaged: ", learned.error()));
  return learned;
}

Status writeGraphQLCache(const fs::path& file, const LearnedQueries& learned) {
  // A bare file name has no parent path, so there is no folder to make.
  if (const fs::path folder = file.parent_path(); !folder.empty()) {
    // With an error_code the call reports a failure here instead of throwing; a folder that exists
    // already is no error.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(pathText(folder) + ": " + error.message());
  }
  return platform::writePrivateFile(file, toGraphQLCacheJson(learned) + "\n");
}

}  // namespace tarnwick
