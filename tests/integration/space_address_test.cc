// The Space address given on the command line, as the record command reads it.
#include <gmock/gmock.h>

#include "app/record_command.h"
#include "app/settings.h"
#include "integration/fixture.h"

namespace tarnwick::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SpaceAddress : public ServiceTest {
 protected:
  std::string recordFrom(const std::string& address) {
    settings.spaceURL = address;
    return captureOutput([&] { (void)runRecordCommand(settings, console); });
  }
};

TEST_F(SpaceAddress, WithoutAnIdIsRefusedBeforeAnyRequest) {
  const std::string out = recordFrom("https://x.com/i/spaces/");
  EXPECT_THAT(out, HasSubstr("[-] Invalid Space URL"));
  EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(SpaceAddress, SharedLinkWithAnElementAfterTheIdLooksUpTheId) {
  fake::SpaceScript space;
  space.id = "1SharedSpace";
  space.replayAvailable = false;  // the lookup is all this test needs
  service.addSpace(space);
  const std::string out = recordFrom("https://x.com/i/spaces/1SharedSpace/peek/");
  EXPECT_THAT(out, HasSubstr("[*] Space ID: 1SharedSpace\n"));
  EXPECT_THAT(out, HasSubstr("space ended and replay is disabled"));
}

}  // namespace
}  // namespace tarnwick::integration
