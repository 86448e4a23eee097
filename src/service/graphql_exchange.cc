/*
 * Sends a request through the client and, if the answer shows a stale query, has the catalogue
 * mend it and sends once more. A failure to build, send or mend ends the exchange at once.
 */
#include "service/graphql_exchange.h"

namespace tarnwick {

Result<HttpResponse> sendGraphQL(HttpClient& client, GraphQLCatalogue& catalogue,
                                 GraphQLOperation operation, QueryAudience audience,
                                 const GraphQLRequestMaker& makeRequest,
                                 const GraphQLAnswerSeen& answerSeen) {
  const auto send = [&]() -> Result<HttpResponse> {
    // The catalogue is asked anew on each send, so the second one picks up the mended query.
    auto request = makeRequest(catalogue.query(operation, audience));
    if (!request) return std::unexpected(request.error());
    auto answer = client.send(*request);
    if (answer && answerSeen) answerSeen(*answer);
    return answer;
  };
  auto answer = send();
  if (!answer) return answer;
  const std::optional<StaleQuery> stale = staleQueryOf(*answer);
  if (!stale) return answer;
  if (Status mended = catalogue.mend(client, operation, audience, *stale); !mended) {
    return std::unexpected(mended.error());
  }
  answer = send();
  if (!answer) return answer;
  if (const std::optional<StaleQuery> still = staleQueryOf(*answer)) {
    return fail(describeStale(operationName(operation), *still) +
                ", also with the query its web client uses now");
  }
  // Reached only when the second answer is not stale; a first answer that is not stale returns
  // earlier.
  catalogue.keep(operation);
  return answer;
}

}  // namespace tarnwick
