/*
 * Drives timers that belong to a thread, not a window, by serving that thread's message loop.
 * Timers set with Record append their ticks to a shared vector, which the assertions read once the
 * loop has been served. That vector and killOnSecond are globals, so SetUp must reset them before
 * a test. A refused timer shows as an id of 0, with the reason in GetLastError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/OwnContext.h"
#include "platform/loop/ThreadTimer.h"

namespace corvane {

namespace {

using testutil::OwnContext;

struct Tick {
  uintptr_t id;
  uint32_t message;
};
std::vector<Tick> ticks;
// A procedure that kills its own timer at its second tick.
uintptr_t killOnSecond = 0;

void Record(void* hWnd, uint32_t message, uintptr_t id, uint32_t) {
  EXPECT_EQ(hWnd, nullptr);
  ticks.push_back({id, message});
  if (id == killOnSecond && ticks.size() == 2) KillTimer(nullptr, id);
}

struct ThreadTimers : ::testing::Test {
  OwnContext loop;
  void SetUp() override {
    ticks.clear();
    killOnSecond = 0;
  }
  // Raises the quota again after a test that lowered it to 1, even when an assertion ended that
  // test early.
  ~ThreadTimers() override { platform::SetThreadTimerQuota(10000); }
};

TEST_F(ThreadTimers, TickUntilKilledAndMayKillThemselves) {
  uintptr_t id = SetTimer(nullptr, 0, 5, Record);
  ASSERT_NE(id, 0u);
  killOnSecond = id;
  loop.ServeUntil([] { return ticks.size() >= 2; });
  // A living 5 ms timer would tick several more times in 40 ms, so a count still at 2 shows that
  // the kill inside the procedure held.
  loop.ServeFor(40);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].id, id);
  EXPECT_EQ(ticks[0].message, WM_TIMER);
  EXPECT_EQ(KillTimer(nullptr, id), 0) << "killed twice";
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
}

TEST_F(ThreadTimers, AKnownIdIsRestartedAndAnUnknownOneGetsAFreshId) {
  uintptr_t id = SetTimer(nullptr, 0, 60000, Record);
  EXPECT_EQ(SetTimer(nullptr, id, 5, Record), id);
  EXPECT_EQ(platform::ThreadTimerCount(), 1u);
  loop.ServeUntil([] { return !ticks.empty(); });
  uintptr_t other = SetTimer(nullptr, id + 1000, 60000, Record);
  EXPECT_NE(other, id + 1000);
  EXPECT_NE(other, id);
  EXPECT_NE(KillTimer(nullptr, id), 0);
  EXPECT_NE(KillTimer(nullptr, other), 0);
}

TEST_F(ThreadTimers, RefusedTimersSayWhy) {
  int window = 0;
  EXPECT_EQ(SetTimer(&window, 0, 10, Record), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SetTimer(nullptr, 0, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  platform::SetThreadTimerQuota(1);
  uintptr_t id = SetTimer(nullptr, 0, 60000, Record);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SetTimer(nullptr, 0, 10, Record), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_EQ(SetTimer(nullptr, id, 10, Record), id) << "a restart needs no more quota";
  KillTimer(nullptr, id);
}

}  // namespace

}  // namespace corvane
