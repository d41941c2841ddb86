#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "corvane/MainLoop.h"
#include "platform/loop/EventContext.h"
#include "platform/loop/OneShotTimer.h"

namespace corvane {

using platform::EventContext;
using platform::OneShotTimer;

namespace {

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

gboolean Count(gpointer counter) {
  ++*static_cast<int*>(counter);
  return G_SOURCE_CONTINUE;
}

// Each test runs on a context of its own, pushed as the thread's default, so that nothing
// another test left behind is served here.
struct EventLoop : ::testing::Test {
  GMainContext* context = g_main_context_new();
  void SetUp() override { g_main_context_push_thread_default(context); }
  void TearDown() override {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Serves the context, blocking, until `done` holds; a guard ends a test that would hang.
  template <class Done>
  void ServeUntil(Done done) {
    bool expired = false;
    GSource* guard = g_timeout_source_new(5000);
    g_source_set_callback(guard, SetFlag, &expired, nullptr);
    g_source_attach(guard, context);
    while (!done() && !expired) EventContext::ThreadDefault().Wait();
    g_source_destroy(guard);
    g_source_unref(guard);
    ASSERT_FALSE(expired) << "the awaited event never came";
  }

  // Adds a source on the context that is ready after `ms` and sets `flag`.
  void After(guint ms, bool& flag) {
    GSource* s = g_timeout_source_new(ms);
    g_source_set_callback(s, SetFlag, &flag, nullptr);
    g_source_attach(s, context);
    g_source_unref(s);
  }
};

TEST_F(EventLoop, ArmedTimerTicksOnceHoweverOftenArmed) {
  int ticks = 0;
  OneShotTimer timer(EventContext::ThreadDefault(), 10, [&] { ++ticks; });
  EXPECT_FALSE(timer.Armed());
  timer.Arm();
  timer.Arm();
  EXPECT_TRUE(timer.Armed());
  EXPECT_EQ(ticks, 0) << "arming must not tick at once";
  ServeUntil([&] { return ticks > 0; });
  EXPECT_FALSE(timer.Armed());
  bool later = false;
  After(60, later);
  ServeUntil([&] { return later; });
  EXPECT_EQ(ticks, 1);
}

TEST_F(EventLoop, DisarmedTimerNeverTicks) {
  int ticks = 0;
  OneShotTimer timer(EventContext::ThreadDefault(), 10, [&] { ++ticks; });
  timer.Arm();
  timer.Disarm();
  bool later = false;
  After(60, later);
  ServeUntil([&] { return later; });
  EXPECT_EQ(ticks, 0);
}

TEST_F(EventLoop, TickMayArmAgainAndDestroyItsTimer) {
  int ticks = 0;
  std::unique_ptr<OneShotTimer> timer;
  timer = std::make_unique<OneShotTimer>(EventContext::ThreadDefault(), 5, [&] {
    if (++ticks == 1)
      timer->Arm();
    else
      timer.reset();
  });
  timer->Arm();
  ServeUntil([&] { return !timer; });
  EXPECT_EQ(ticks, 2);
}

TEST_F(EventLoop, YieldInsideATickServesWhatIsReady) {
  // The rip job's shape: a long tick that yields between blocks while the host's own
  // sources (here an idle handler that counts) keep being served.
  int served = 0, rounds = 0;
  bool finished = false;
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, Count, &served, nullptr);
  g_source_attach(idle, context);
  OneShotTimer timer(EventContext::ThreadDefault(), 10, [&] {
    EventContext loop = EventContext::ThreadDefault();
    for (; rounds < 3; ++rounds) loop.Yield();
    finished = true;
  });
  timer.Arm();
  ServeUntil([&] { return finished; });
  g_source_destroy(idle);
  g_source_unref(idle);
  EXPECT_EQ(rounds, 3) << "an ever-ready source must not hold a yield forever";
  EXPECT_GE(served, 3);
}

TEST_F(EventLoop, YieldReturnsWhenNothingIsReady) {
  bool later = false;
  After(60000, later);
  EventContext::ThreadDefault().Yield();
  EXPECT_FALSE(later);
}

TEST_F(EventLoop, TimerStaysOnTheContextItWasMadeOn) {
  int ticks = 0;
  GMainContext* other = g_main_context_new();
  g_main_context_push_thread_default(other);
  auto timer = std::make_unique<OneShotTimer>(EventContext::ThreadDefault(), 5, [&] { ++ticks; });
  g_main_context_pop_thread_default(other);
  timer->Arm();
  bool later = false;
  After(40, later);
  ServeUntil([&] { return later; });
  EXPECT_EQ(ticks, 0) << "served on a context it was not made on";
  while (ticks == 0) g_main_context_iteration(other, TRUE);
  EXPECT_EQ(ticks, 1);
  timer.reset();
  g_main_context_unref(other);
}

TEST_F(EventLoop, MainLoopRunsUntilAHandlerQuitsIt) {
  corvane::MainLoop loop;
  std::vector<int> order;
  OneShotTimer timer(EventContext::ThreadDefault(), 10, [&] {
    order.push_back(1);
    loop.Quit();
    order.push_back(2);
  });
  timer.Arm();
  EXPECT_FALSE(loop.IsRunning());
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(loop.IsRunning());
}

TEST_F(EventLoop, QuitOutsideRunDoesNotEndALaterRun) {
  corvane::MainLoop loop;
  int ticks = 0;
  loop.Quit();
  OneShotTimer timer(EventContext::ThreadDefault(), 5, [&] {
    // Two quits in one run end that run only.
    loop.Quit();
    loop.Quit();
    if (++ticks == 1) timer.Arm();
  });
  timer.Arm();
  loop.Run();
  EXPECT_EQ(ticks, 1);
  loop.Run();
  EXPECT_EQ(ticks, 2);
}

// A loop on a context of its own makes it the thread's default while it lives, so that
// threads running such loops at once serve each their own timers, on their own thread.
TEST_F(EventLoop, EachThreadsOwnLoopServesItsTimersAlone) {
  {
    corvane::MainLoop own(corvane::MainLoop::kOwnContext);
    EXPECT_NE(g_main_context_get_thread_default(), context);
    EXPECT_EQ(EventContext::ThreadDefault().Native(), g_main_context_get_thread_default());
  }
  EXPECT_EQ(g_main_context_get_thread_default(), context);
  constexpr int kThreads = 4;
  std::vector<std::thread::id> servedOn(kThreads);
  std::vector<int> ticks(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      corvane::MainLoop loop(corvane::MainLoop::kOwnContext);
      OneShotTimer timer(EventContext::ThreadDefault(), 5 + i, [&] {
        ++ticks[size_t(i)];
        servedOn[size_t(i)] = std::this_thread::get_id();
        loop.Quit();
      });
      timer.Arm();
      loop.Run();
      EXPECT_EQ(servedOn[size_t(i)], std::this_thread::get_id());
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ticks, std::vector<int>(kThreads, 1));
}

}  // namespace

}  // namespace corvane
