/*
 * Names a byte count in whole MB, else whole KB, else bytes: 1536 gives "1536 bytes" and 0 gives
 * "0 bytes".
 */
#include "chat/size_text.h"

#include <fmt/format.h>

namespace tarnwick {

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024, kMega = kKilo * kKilo;
  if (bytes >= kMega && bytes % kMega == 0) return fmt::format("{} MB", bytes / kMega);
  if (bytes >= kKilo && bytes % kKilo == 0) return fmt::format("{} KB", bytes / kKilo);
  return fmt::format("{} bytes", bytes);
}

}  // namespace tarnwick
