// Sizes as the chat's messages name its caps.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// "64 MB", "4 KB" or "100 bytes": whole units only, so a cap reads as it was set.
std::string sizeText(std::uint64_t bytes);

}  // namespace tarnwick
