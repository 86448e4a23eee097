// Reading the service's web client the way a browser finds it: the web page names the client's
// main script (".../responsive-web/client-web/main.<hash>.js"), and that minified script holds
// one entry per GraphQL operation:
//   queryId:"<id>",operationName:"<Name>",operationType:"query",
//   metadata:{featureSwitches:["a","b",...],fieldToggles:[...]}
// The page and the script are outside input of several MB: every reader here is linear in them
// and checks what it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick {

// The main script's address as the page writes it (absolute, protocol-relative or a path), or
// nothing when the page names none.
std::optional<std::string> mainScriptAddress(std::string_view page);

// `address` made absolute when it is https on `staticHost` ("host" or "host:port"); the error
// says why it is not.
Result<std::string> scriptOnStaticHost(std::string_view address, std::string_view staticHost);

// "main.1a2b3c4d.js" of a main script's address.
std::string scriptFileName(std::string_view address);

struct ScriptOperation {
  std::string queryId;                // checked: isQueryId
  std::vector<std::string> switches;  // checked: isFeatureSwitchName, each once
};

// What the script says of `operation`. Fails when it does not name it, names it twice with
// different entries, or gives it an id or switch names that cannot be what they claim; the
// error reads as the script's predicate ("does not name AudioSpaceById").
Result<ScriptOperation> findScriptOperation(std::string_view script, std::string_view operation);

// The value that the web client's configuration gives the feature switch `name`
// ("name":{"value":true}), or nothing when `text` gives it none.
std::optional<bool> featureSwitchValue(std::string_view text, std::string_view name);

}  // namespace tarnwick
