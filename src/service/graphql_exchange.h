// Sending a GraphQL request so that it survives the service moving its queries: a stale answer
// makes the catalogue learn what the web client sends now, and the request goes once more.
#pragma once

#include <functional>

#include "base/error.h"
#include "service/graphql_catalogue.h"
#include "service/http_client.h"

namespace tarnwick {

// Builds the request of an operation for `query`, signed.
using GraphQLRequestMaker = std::function<Result<HttpRequest>(const GraphQLQuery& query)>;
// Sees every answer that arrives, the stale one included.
using GraphQLAnswerSeen = std::function<void(const HttpResponse& answer)>;

// Sends `operation` for `audience` with the catalogue's query. When the service answers that the
// query is out of date, the catalogue mends it (at most once a run) and the request is sent
// once more; an answer that is still stale, or a query that cannot be mended, is an error that
// says so. Any other answer is returned as it is, whatever its status.
Result<HttpResponse> sendGraphQL(HttpClient& client, GraphQLCatalogue& catalogue,
                                 GraphQLOperation operation, QueryAudience audience,
                                 const GraphQLRequestMaker& makeRequest,
                                 const GraphQLAnswerSeen& answerSeen = {});

}  // namespace tarnwick
