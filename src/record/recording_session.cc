/*
 * Sets up the state a recording shares, taking over the arguments passed by value and keeping
 * references to the console and clock, which must outlive the session.
 */
#include "record/recording_session.h"

namespace tarnwick {

// Members are initialised in their declared order, so media_ and the fallback catalogue can read
// endpoints_, credentials_ and clock_, not the moved-from parameters.
RecordingSession::RecordingSession(RecordingOptions options, ServiceEndpoints endpoints,
                                   Credentials credentials, HttpClientFactory makeClient,
                                   std::string workDir, Console& console, Clock& clock,
                                   std::shared_ptr<GraphQLCatalogue> graphQL)
    : options_(std::move(options)),
      endpoints_(std::move(endpoints)),
      credentials_(std::move(credentials)),
      media_{endpoints_.webHost, credentials_.cookies()},
      makeClient_(std::move(makeClient)),
      workDir_(std::move(workDir)),
      console_(console),
      clock_(clock),
      graphQL_(graphQL ? std::move(graphQL)
                       : std::make_shared<GraphQLCatalogue>(
                             CatalogueSettings{.endpoints = endpoints_, .clock = &clock_})) {}

}  // namespace tarnwick
