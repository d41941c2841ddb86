// A main loop for hosts that have none of their own: a plain program makes one, starts
// its rips or lookups, and runs the loop until an event handler quits it.
//
// The controls serve their timers and yields on the GLib main context that is the
// thread's default one when they are created. A GTK or other GLib application already
// runs that context (gtk_main, g_application_run, g_main_loop_run) and needs no MainLoop.
//
// Controls on several threads at once: each thread makes a MainLoop(MainLoop::kOwnContext)
// first, then its controls, and runs that loop; the threads' controls never meet.
#pragma once

#include <memory>

#include "corvane/Export.h"

namespace corvane {

class CORVANE_API MainLoop {
 public:
  // On the calling thread's default context; create it on the thread that creates the
  // controls, and use it only there.
  MainLoop();
  // On a context of its own, made for this loop and the calling thread's default one for as
  // long as the loop lives (so that the controls the thread makes meanwhile use it). Destroy
  // the thread's controls first, and the loop on the thread that made it.
  enum OwnContext { kOwnContext };
  explicit MainLoop(OwnContext);
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Serves the context until Quit is called (from an event handler, a timer, ...).
  void Run();
  // Makes a running Run return once the handler that called it has returned; outside Run
  // it does nothing.
  void Quit();
  // True while Run serves and no Quit has come.
  bool IsRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
