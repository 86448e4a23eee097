#include "base/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/string_console.h"

namespace tarnwick {
namespace {

using tarnwick::testing::StringConsole;

// A message printed while a counter holds the line starts on a line of its own; one that brings
// its own line feed gets no second, and the counter's own updates stay on its line.
TEST(ConsoleCounter, MessagesNeverRunIntoIt) {
  StringConsole console;
  console.counter("[+] Segments written: 4");
  console.counter("[+] Segments written: 5");
  console.line("[!] Cannot record from the start (no playlist)");
  console.line("[*] after a finished line");
  console.counter("[+] Downloaded: 1/2");
  console.printf("\n[+] Space ended (state: {})\n", "Ended");
  console.counter("[+] Downloaded: 2/2");
  console.print("");
  console.print("\n");
  console.print("[*] Done\n");
  EXPECT_EQ(console.text(),
            "\r[+] Segments written: 4\r[+] Segments written: 5\n"
            "[!] Cannot record from the start (no playlist)\n"
            "[*] after a finished line\n"
            "\r[+] Downloaded: 1/2\n[+] Space ended (state: Ended)\n"
            "\r[+] Downloaded: 2/2\n[*] Done\n");
}

TEST(ConsolePrintf, EscapesTextArgumentsButNotTheFormat) {
  StringConsole console;
  const std::string state = "Ended\x1B[2J";
  console.printf("\r[+] {} {} {} {}\n", state, "lit\x07", std::string_view("v\n"), 42);
  EXPECT_EQ(console.text(), "\r[+] Ended\\x1B[2J lit\\x07 v\\x0A 42\n");
}

// Threads that print at once (the recorder, the chat, the early part) never cut into each
// other's messages, nor into the line feed that ends a counter's line.
TEST(ConsoleThreads, EachMessageArrivesWhole) {
  StringConsole console;
  constexpr int kMessages = 500;
  std::vector<std::jthread> printers;
  printers.emplace_back([&] {
    for (int i = 0; i < kMessages; ++i)
      console.counter("[+] Segments written: " + std::to_string(i));
  });
  for (const char* word : {"alpha", "beta"}) {
    printers.emplace_back([&console, word] {
      for (int i = 0; i < kMessages; ++i) console.printf("[!] {} says {}\n", word, i);
    });
  }
  printers.clear();
  const std::string text = console.text();
  int lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + start, end - start);
    // A counter's updates share one line; a message always has a line of its own.
    if (piece.starts_with('\r')) {
      EXPECT_EQ(piece.find("[!]"), std::string_view::npos) << piece;
    } else {
      EXPECT_TRUE(piece.starts_with("[!] alpha says ") || piece.starts_with("[!] beta says "))
          << piece;
      EXPECT_EQ(piece.find('\r'), std::string_view::npos) << piece;
      ++lines;
    }
    start = end + 1;
  }
  EXPECT_EQ(lines, 2 * kMessages);
}

}  // namespace
}  // namespace tarnwick
