// What the program learned of the service's GraphQL queries, kept between runs in a small JSON
// file in the user's cache folder. The file is the user's to delete (the built-in queries then
// apply again) and anyone's to tamper with: it is read like the token file (no link, a regular
// file, 64 KB at most, every value checked) and replaced whole, never written through a link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick {

inline constexpr std::size_t kGraphQLCacheMaxBytes = 64 * 1024;
inline constexpr std::string_view kGraphQLCacheFileName = "graphql.json";

struct LearnedQuery {
  std::string id;  // "" when only feature switches were learned
  // Switches the service's web client sends (or that the service named), with their values;
  // they are sent besides the built-in ones.
  std::map<std::string, bool, std::less<>> switches;
  // The web client's script they were read from ("main.1a2b3c4d.js"), or "" when the service's
  // answer named the switches and the script could not be read.
  std::string source;
  std::string learnedAt;  // UTC, "2026-01-31T10:00:00Z"

  bool operator==(const LearnedQuery&) const = default;
};

// By operation name.
using LearnedQueries = std::map<std::string, LearnedQuery, std::less<>>;

// As one line of JSON, and back; reading refuses anything that is not of that shape.
std::string toGraphQLCacheJson(const LearnedQueries& learned);
Result<LearnedQueries> decodeGraphQLCache(std::string_view text);

// The cache at `file`: empty when there is none, an error saying why when one is there but
// cannot be used.
Result<LearnedQueries> readGraphQLCache(const std::filesystem::path& file);
// Replaces the cache at `file` whole (a fresh file renamed over it), making its folder first.
Status writeGraphQLCache(const std::filesystem::path& file, const LearnedQueries& learned);

}  // namespace tarnwick
