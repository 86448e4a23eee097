/*
 * Checks how sidecars are named and created, using real files in a temporary workspace and a
 * console that captures its output. One test takes the plain name and then collides with it; the
 * other puts a symbolic link there first.
 */
#include "naming/companion_file.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "testing/string_console.h"
#include "testing/temp_workspace.h"

namespace tarnwick::naming {
namespace {

// The sidecar's name starts with its recording's whole name, also when it takes a stamped name.
TEST(SidecarFile, ItsNameAlwaysStartsWithTheRecordingsName) {
  testing::TempWorkspace workspace;
  testing::StringConsole console;
  const std::string output = (workspace.dir / "rec.m4a").string();
  EXPECT_EQ(sidecarPath(output), output + ".json");
  EXPECT_EQ(stampedSidecarPath(output, "20250131-235959"), output + ".20250131-235959.json");

  auto first = createSidecarFile(output, console);
  ASSERT_TRUE(first) << first.error().message();
  // A free name is used as it is, and nothing is printed.
  EXPECT_EQ(first->path, output + ".json");
  EXPECT_EQ(console.take(), "");

  auto second = createSidecarFile(output, console);  // rec.m4a.json is taken now
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_TRUE(second->path.starts_with(output + ".")) << second->path;
  // The stamp comes from the real clock, so only its shape can be checked: eight digits, a dash
  // and six digits between the recording's name and ".json".
  EXPECT_TRUE(
      std::regex_match(second->path.substr(output.size()), std::regex(R"(\.\d{8}-\d{6}\.json)")))
      << second->path;
  EXPECT_EQ(console.take(), "[*] File exists, using: " + second->path + "\n");
}

// A link at the sidecar's name is never written through: the sidecar takes the stamped name.
TEST(SidecarFile, LinkAtItsNameIsNotFollowed) {
  testing::TempWorkspace workspace;
  testing::StringConsole console;
  const std::string output = (workspace.dir / "rec.m4a").string();
  std::ofstream(workspace.dir / "target") << "somebody else's\n";
  // With an error_code the call reports a refusal instead of throwing, so the test can skip itself
  // where links cannot be made.
  std::error_code linkError;
  std::filesystem::create_symlink(workspace.dir / "target", output + ".json", linkError);
  if (linkError) GTEST_SKIP() << "this system makes no links (Wine): " << linkError.message();
  auto made = createSidecarFile(output, console);
  ASSERT_TRUE(made) << made.error().message();
  // The link's target exists, so opening through it would succeed; a different path shows that the
  // link itself counted as a taken name.
  EXPECT_NE(made->path, output + ".json");
  EXPECT_TRUE(made->path.starts_with(output + "."));
  std::ifstream target(workspace.dir / "target");
  // The target's unchanged content shows that nothing was truncated or written through the link.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "somebody else's\n");
}

}  // namespace
}  // namespace tarnwick::naming
