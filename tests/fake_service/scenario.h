// Scenario files of the fake service program: {"options": {Options fields}, "spaces": [
// {SpaceScript fields}, ...]}, each field by its C++ name; "format" is "adts" or "mpegts".
#pragma once

#include <string_view>
#include <vector>

#include "fake_service/fake_service.h"

namespace fake {

struct Scenario {
  Options options;
  std::vector<SpaceScript> spaces;
};

// Throws std::runtime_error naming the bad or unknown field.
Scenario parseScenario(std::string_view jsonText);

}  // namespace fake
