// The catalogue of the service's GraphQL queries for one run of a command.
#pragma once

#include <memory>

#include "app/settings.h"
#include "base/console.h"
#include "service/graphql_catalogue.h"

namespace tarnwick {

// A catalogue from `settings` with what earlier runs learned, telling `notices` what happens to
// it; with --verbose it first tells which query ids are in use and where each came from.
std::shared_ptr<GraphQLCatalogue> openGraphQLCatalogue(const Settings& settings,
                                                       CatalogueNotices notices);

// Notices on `console` as "[*] " and "[!] " lines.
CatalogueNotices consoleNotices(Console& console);

}  // namespace tarnwick
