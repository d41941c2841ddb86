/*
 * Exercises the Win32-style event calls on their own, across two threads and inside a GLib main
 * loop. A small holder creates an unnamed event and closes it at the end of its scope, so a test
 * that uses it needs no cleanup. The loop test makes its own GMainContext the thread's default
 * before it asks for the loop object, and pops and releases that context after the inner scope has
 * ended the object's life.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/devices/DeviceIo.h"
#include "platform/loop/EventContext.h"

namespace corvane {

namespace {

// An event closed with the object.
class Event {
 public:
  Event(bool manualReset, bool initialState)
      : handle_(CreateEventA(nullptr, manualReset, initialState, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

TEST(EventObject, ManualAndAutomaticReset) {
  Event manual(true, false), automatic(false, false), initially(true, true);
  ASSERT_NE(manual.Get(), 0);
  EXPECT_EQ(WaitForSingleObject(manual.Get(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual.Get()));
  EXPECT_TRUE(SetEvent(manual.Get()));
  EXPECT_EQ(WaitForSingleObject(manual.Get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual.Get(), 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(ResetEvent(manual.Get()));
  EXPECT_EQ(WaitForSingleObject(manual.Get(), 0), WAIT_TIMEOUT);

  // An event holds a state and not a count: two sets before a wait give one release, so the second
  // wait below times out.
  EXPECT_TRUE(SetEvent(automatic.Get()));
  EXPECT_TRUE(SetEvent(automatic.Get()));
  EXPECT_EQ(WaitForSingleObject(automatic.Get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic.Get(), 0), WAIT_TIMEOUT);  // one wait released

  EXPECT_EQ(WaitForSingleObject(initially.Get(), 0), WAIT_OBJECT_0);
}

TEST(EventObject, NamesAndOtherHandlesAreRefused) {
  EXPECT_EQ(CreateEventA(nullptr, 1, 0, "0"), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  HANDLE file = CreateFileA("/dev/null", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetEvent(file));
  EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);
  CloseHandle(file);
  // Created signalled, so a wait that still reached the event would return WAIT_OBJECT_0 and not
  // WAIT_FAILED.
  HANDLE event = CreateEventA(nullptr, 1, 1, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(event));
}

TEST(EventObject, AnotherThreadsSignalEndsTheWait) {
  Event event(true, false);
  // Manual reset keeps the signal, so it does not matter whether the thread sets the event before
  // or after the wait begins.
  std::thread setter([&] { SetEvent(event.Get()); });
  EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(EventObject, AWaitServingTheLoopRunsItsSources) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    platform::EventContext loop = platform::EventContext::ThreadDefault();
    Event event(true, false);
    // The host's own source runs while the wait goes on, and ends it on its third run.
    struct Host {
      HANDLE event;
      int runs = 0;
    } host{event.Get()};
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          auto* h = static_cast<Host*>(data);
          if (++h->runs == 3) SetEvent(h->event);
          return G_SOURCE_CONTINUE;
        },
        &host, nullptr);
    g_source_attach(idle, context);
    EXPECT_EQ(loop.WaitForEvent(event.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(host.runs, 3);
    // The callback holds a pointer to the local host, so the source must leave the context before
    // that scope ends. The unref then drops the reference from its creation.
    g_source_destroy(idle);
    g_source_unref(idle);

    Event other(true, false);
    EXPECT_EQ(loop.WaitForEvent(other.Get(), 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(other.Get()); });
    EXPECT_EQ(loop.WaitForEvent(other.Get(), INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(loop.WaitForEvent(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace corvane
