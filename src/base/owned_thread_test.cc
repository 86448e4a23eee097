#include "base/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace tarnwick {
namespace {

// Work that runs until its token is stopped, then says so.
struct UntilStopped {
  std::atomic<bool>* ended;
  void operator()(std::stop_token stop) const {
    while (!stop.stop_requested()) std::this_thread::yield();
    ended->store(true);
  }
};

struct StopCase {
  const char* name;
  // Stops the work through its owner's source or the thread itself; empty: the end of the thread.
  std::function<void(std::stop_source& owner, OwnedThread& thread)> stop;
};

class OwnedThreadStop : public ::testing::TestWithParam<StopCase> {};

// Each way of stopping reaches the work's own token: the join below returns only when it did.
TEST_P(OwnedThreadStop, EndsTheWork) {
  std::stop_source owner;
  std::atomic<bool> ended{false};
  {
    OwnedThread thread(owner.get_token(), UntilStopped{&ended});
    if (GetParam().stop) {
      GetParam().stop(owner, thread);
      thread.join();
      EXPECT_TRUE(ended.load());
    }
  }
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(owner.stop_requested(), std::string(GetParam().name) == "OwnersStop")
      << "a stop of the thread alone never stops its owner";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OwnedThreadStop,
    ::testing::Values(StopCase{"OwnersStop",
                               [](std::stop_source& owner, OwnedThread&) { owner.request_stop(); }},
                      StopCase{"RequestStop", [](std::stop_source&,
                                                 OwnedThread& thread) { thread.requestStop(); }},
                      StopCase{"EndOfTheThread", {}}),
    [](const ::testing::TestParamInfo<StopCase>& test) { return std::string(test.param.name); });

// Work that ends on its own leaves a thread that still goes quietly, with or without a later stop
// of the owner.
TEST(OwnedThread, OutlivedByItsOwnerAfterTheWorkEnded) {
  std::stop_source owner;
  std::atomic<bool> ran{false};
  {
    OwnedThread thread(owner.get_token(), [&ran](std::stop_token) { ran.store(true); });
    thread.join();
    owner.request_stop();
  }
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace tarnwick
