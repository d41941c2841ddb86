/*
 * Checks a repeating timer on a real event loop: when it starts, restarts and stops, and what a
 * handler may do from inside a tick. Each timer reports to a Ticks object, whose hook runs in the
 * middle of the tick, and ticks arrive while the test serves the loop. The platform's counters
 * tell live timers from starts made, so a restart can be told from a write that did nothing. Tests
 * that lower the timer quota rely on the fixture to put it back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "fixtures/ErrorCapture.h"
#include "fixtures/OwnContext.h"
#include "lookup/cTimer.h"
#include "platform/loop/ThreadTimer.h"

namespace corvane {

namespace {

using testutil::OwnContext;

// Counts the ticks of one timer and runs what the test asks on each.
struct Ticks : cTimerEvents {
  int count = 0;
  uint32_t last = 0;
  std::function<void()> onTick;
  // Count and time are taken before the hook, so a hook that reads `count` sees 1 on the first
  // tick, and a hook that throws has still been counted.
  void Timer() override {
    ++count;
    last = GetTickCount();
    if (onTick) onTick();
  }
};

struct TimerTest : ::testing::Test {
  OwnContext loop;
  // Done in the destructor so that it also happens when an assertion leaves a test early with the
  // quota lowered.
  ~TimerTest() override { platform::SetThreadTimerQuota(10000); }
};

TEST_F(TimerTest, TicksEveryIntervalUntilDisabled) {
  Ticks ticks;
  cTimer timer(&ticks);
  timer.Interval(15);
  EXPECT_FALSE(timer.Enabled());
  timer.Enabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count >= 3; }));
  timer.Enabled(false);
  int seen = ticks.count;
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
  // Four intervals long, so a timer still running would show.
  loop.ServeFor(60);
  EXPECT_EQ(ticks.count, seen);
}

TEST_F(TimerTest, OnlyAChangeOfEnabledStartsOrStops) {
  Ticks ticks;
  cTimer timer(&ticks);
  timer.Interval(1000);
  // The number of starts only grows, so tests compare it with a value taken beforehand.
  size_t starts = platform::ThreadTimerStarts();
  timer.Enabled(false);
  EXPECT_EQ(platform::ThreadTimerStarts(), starts);
  timer.Enabled(true);
  timer.Enabled(true);
  EXPECT_EQ(platform::ThreadTimerStarts(), starts + 1) << "the second write restarted it";
  EXPECT_EQ(platform::ThreadTimerCount(), 1u);
}

TEST_F(TimerTest, IntervalWhileDisabledWaitsForTheNextStart) {
  Ticks ticks;
  cTimer timer(&ticks);
  size_t starts = platform::ThreadTimerStarts();
  timer.Interval(40);
  EXPECT_EQ(platform::ThreadTimerStarts(), starts);
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
  // Taken before the start, so the measured span cannot come out shorter than the real one.
  uint32_t enabled = GetTickCount();
  timer.Enabled(true);
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count > 0; }));
  EXPECT_GE(ticks.last - enabled, 40u);
}

TEST_F(TimerTest, IntervalWhileEnabledStartsTheCountdownAnew) {
  Ticks ticks;
  cTimer timer(&ticks);
  timer.Interval(60);
  timer.Enabled(true);
  // 40 of the 60 ms are used up. With the old countdown the tick would come about 20 ms after the
  // rewrite, with a new one not before 60.
  loop.ServeFor(40);
  size_t starts = platform::ThreadTimerStarts();
  uint32_t rewritten = GetTickCount();
  timer.Interval(60);
  EXPECT_EQ(platform::ThreadTimerStarts(), starts + 1);
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count > 0; }));
  EXPECT_GE(ticks.last - rewritten, 60u) << "the tick kept the old countdown";
}

TEST_F(TimerTest, TicksOfEveryTimerAreDroppedWhileAHandlerRuns) {
  Ticks busy, other;
  cTimer slow(&busy), fast(&other);
  int otherDuring = -1, busyDuring = -1;
  // Only the first tick serves the loop from inside; later ones return at once, or the test would
  // nest again and again. In 120 ms a 10 ms timer would tick about twelve times, so a count of
  // zero means the ticks were dropped.
  busy.onTick = [&] {
    if (busy.count > 1) return;
    // The handler serves the loop, as the lookup's wait does, long enough for many ticks.
    int before = other.count;
    loop.ServeFor(120);
    otherDuring = other.count - before;
    busyDuring = busy.count - 1;
  };
  slow.Interval(10);
  fast.Interval(10);
  slow.Enabled(true);
  fast.Enabled(true);
  // The second condition shows that the fast timer ticks on once the handler is over.
  ASSERT_TRUE(loop.ServeUntil([&] { return otherDuring >= 0 && other.count >= 3; }));
  EXPECT_EQ(otherDuring, 0);
  EXPECT_EQ(busyDuring, 0);
}

TEST_F(TimerTest, AFailingHandlerCostsOnlyItsTick) {
  Ticks ticks;
  // An exception that got out of the loop would end the test, and one that stopped the timer would
  // keep the count below 3.
  ticks.onTick = [] { throw std::runtime_error("handler failed"); };
  Ticks other;
  cTimer failing(&ticks), fine(&other);
  failing.Interval(10);
  fine.Interval(10);
  failing.Enabled(true);
  fine.Enabled(true);
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count >= 3 && other.count >= 3; }));
}

TEST_F(TimerTest, ATimerThatCannotBeMadeIsNotEnabled) {
  Ticks ticks;
  cTimer timer(&ticks);
  timer.Interval(10);
  // A quota equal to the timers in use leaves no room for one more.
  platform::SetThreadTimerQuota(platform::ThreadTimerCount());
  corvane::Error e = testutil::Raised([&] { timer.Enabled(true); });
  EXPECT_EQ(e.Number(), int32_t(ERROR_NOT_ENOUGH_QUOTA));
  EXPECT_EQ(e.Source(), "cTimer");
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);

  platform::SetThreadTimerQuota(10000);
  timer.Enabled(true);
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count > 0; }));

  // A restart that fails leaves it stopped too.
  platform::SetThreadTimerQuota(0);
  // The timer is running here. The new interval needs a restart, the quota refuses it, and the old
  // countdown is not kept.
  testutil::Raised([&] { timer.Interval(20); });
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);
}

TEST_F(TimerTest, DestroyingARunningTimerStopsIt) {
  Ticks ticks, probe;
  auto timer = std::make_unique<cTimer>(&ticks);
  timer->Interval(10);
  timer->Enabled(true);
  timer.reset();
  EXPECT_EQ(platform::ThreadTimerCount(), 0u);

  // From inside its own tick too.
  auto own = std::make_unique<cTimer>(&probe);
  probe.onTick = [&] { own.reset(); };
  own->Interval(10);
  own->Enabled(true);
  ASSERT_TRUE(loop.ServeUntil([&] { return !own; }));
  loop.ServeFor(40);
  // The first timer was destroyed before the loop was served, so it never ticked; the second got
  // the one tick that destroyed it.
  EXPECT_EQ(ticks.count, 0);
  EXPECT_EQ(probe.count, 1);
}

TEST_F(TimerTest, TimersOfAnotherThreadAreNotDroppedByThisThreadsTick) {
  Ticks ticks;
  cTimer timer(&ticks);
  int otherTicks = 0;
  ticks.onTick = [&] {
    if (ticks.count > 1) return;
    // While this thread is inside a tick, a thread with a loop of its own ticks on.
    std::thread other([&] {
      // Loop and timer are made on the new thread, as a timer belongs to the thread that starts
      // it.
      OwnContext otherLoop;
      Ticks counted;
      cTimer otherTimer(&counted);
      otherTimer.Interval(10);
      otherTimer.Enabled(true);
      otherLoop.ServeUntil([&] { return counted.count >= 3; });
      otherTicks = counted.count;
    });
    // Joining inside the tick keeps this thread's handler running the whole time. It also makes
    // `otherTicks` safe to read afterwards without a lock.
    other.join();
  };
  timer.Interval(10);
  timer.Enabled(true);
  ASSERT_TRUE(loop.ServeUntil([&] { return ticks.count > 0 && otherTicks > 0; }));
  EXPECT_GE(otherTicks, 3);
}

}  // namespace

}  // namespace corvane
