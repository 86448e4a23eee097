// The Space's address is typed or pasted by the user.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/space_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tarnwick::getSpaceID(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
