// What a child process writes to a pipe, cut into lines as it comes, for runProcess.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

class OutputLines {
 public:
  // Each line goes to `handler` without its line end ("\n", or "\r\n"); one longer than
  // kChildLineMaxBytes (process.h) goes in pieces of that size. No handler: nothing is kept.
  explicit OutputLines(std::function<void(std::string_view line)> handler);

  void take(std::string_view bytes);
  // The child is done writing: what is left is its last line.
  void end();

 private:
  std::function<void(std::string_view)> handler_;
  std::string pending_;
};

}  // namespace tarnwick::platform
