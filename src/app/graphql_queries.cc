/*
 * Builds the query catalogue for a run and turns its notices into console lines. The cache is
 * loaded before the description is asked for, so that what earlier runs learned can show in it.
 */
#include "app/graphql_queries.h"

namespace tarnwick {

std::shared_ptr<GraphQLCatalogue> openGraphQLCatalogue(const Settings& settings,
                                                       CatalogueNotices notices) {
  auto catalogue = std::make_shared<GraphQLCatalogue>(settings.graphQLCatalogueSettings(), notices);
  catalogue->loadCache();
  if (settings.verbose && notices) {
    for (const std::string& line : catalogue->describe()) notices(NoticeKind::kInformation, line);
  }
  return catalogue;
}

CatalogueNotices consoleNotices(Console& console) {
  // The returned function keeps a reference, so `console` must outlive it and its copies.
  return [&console](NoticeKind kind, const std::string& text) {
    if (kind == NoticeKind::kWarning) {
      console.printf("[!] {}\n", text);
    } else {
      console.printf("[*] {}\n", text);
    }
  };
}

}  // namespace tarnwick
