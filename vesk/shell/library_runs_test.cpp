#include "vesk/shell/library_runs.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace vesk::shell {
namespace {

// Closing a library stops every run, those begun late too, and hears once when the last has ended,
// on the thread it ended on.
TEST(LibraryRunsTest, StopReachesEveryRunAndTheLastEndIsToldOnce) {
  LibraryRuns runs;
  int told = 0;
  runs.whenEnded([&] { ++told; });
  EXPECT_EQ(told, 1) << "nothing runs: told at once";

  std::optional<LibraryRuns::Run> first = runs.begin(), second = runs.begin();
  EXPECT_TRUE(runs.running());
  EXPECT_FALSE(first->stopped());
  runs.whenEnded([&] { ++told; });
  runs.stop();
  EXPECT_TRUE(first->stopped());
  EXPECT_TRUE(second->stopped());
  EXPECT_TRUE(runs.begin().stopped()) << "a run begun after the stop";

  std::optional<LibraryRuns::Run> copy = *first;
  first.reset();
  EXPECT_TRUE(runs.running()) << "a copy of the run still holds it";
  second.reset();
  EXPECT_EQ(told, 1);
  std::thread::id toldOn;
  runs.whenEnded([&] { toldOn = std::this_thread::get_id(); });
  std::thread([&] { copy.reset(); }).join();
  EXPECT_EQ(told, 2);
  EXPECT_NE(toldOn, std::this_thread::get_id());
  EXPECT_FALSE(runs.running());
}

}  // namespace
}  // namespace vesk::shell
