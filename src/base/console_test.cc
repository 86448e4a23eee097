#include "base/console.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A message printed while a counter holds the line starts on a line of its own; one that brings
// its own line feed gets no second, and the counter's own updates stay on its line.
TEST(ConsoleCounter, MessagesNeverRunIntoIt) {
  ::testing::internal::CaptureStdout();
  console::counter("[+] Segments written: 4");
  console::counter("[+] Segments written: 5");
  console::line("[!] Cannot record from the start (no playlist)");
  console::line("[*] after a finished line");
  console::counter("[+] Downloaded: 1/2");
  console::printf("\n[+] Space ended (state: {})\n", "Ended");
  console::counter("[+] Downloaded: 2/2");
  console::print("");
  console::print("\n");
  console::print("[*] Done\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\r[+] Segments written: 4\r[+] Segments written: 5\n"
            "[!] Cannot record from the start (no playlist)\n"
            "[*] after a finished line\n"
            "\r[+] Downloaded: 1/2\n[+] Space ended (state: Ended)\n"
            "\r[+] Downloaded: 2/2\n[*] Done\n");
}

}  // namespace
}  // namespace tarnwick
