/*
 * Runs a GLib main loop on the thread's current default context, or on a new one pushed as that
 * default while the object lives.
 */
#include "corvane/MainLoop.h"

#include <glib.h>

namespace corvane {

struct MainLoop::Impl {
  GMainLoop* loop = nullptr;
  GMainContext* own = nullptr;  // pushed as the thread's default while the loop lives
};

MainLoop::MainLoop() : impl_(std::make_unique<Impl>()) {
  GMainContext* context = g_main_context_ref_thread_default();
  impl_->loop = g_main_loop_new(context, FALSE);
  // The loop keeps its own reference.
  g_main_context_unref(context);
}

MainLoop::MainLoop(OwnContext) : impl_(std::make_unique<Impl>()) {
  impl_->own = g_main_context_new();
  g_main_context_push_thread_default(impl_->own);
  impl_->loop = g_main_loop_new(impl_->own, FALSE);
}

MainLoop::~MainLoop() {
  g_main_loop_unref(impl_->loop);
  if (impl_->own) {
    // Must run on the constructing thread, with this context topmost on its stack.
    g_main_context_pop_thread_default(impl_->own);
    g_main_context_unref(impl_->own);
  }
}

void MainLoop::Run() {
  g_main_loop_run(impl_->loop);
}

void MainLoop::Quit() {
  g_main_loop_quit(impl_->loop);
}

bool MainLoop::IsRunning() const {
  return g_main_loop_is_running(impl_->loop);
}

}  // namespace corvane
