#include "corvane/MainLoop.h"

#include <glib.h>

namespace corvane {

struct MainLoop::Impl {
  GMainLoop* loop = nullptr;
  bool quit_early = false;
};

MainLoop::MainLoop() : impl_(std::make_unique<Impl>()) {
  GMainContext* context = g_main_context_ref_thread_default();
  impl_->loop = g_main_loop_new(context, FALSE);
  g_main_context_unref(context);
}

MainLoop::~MainLoop() {
  g_main_loop_unref(impl_->loop);
}

void MainLoop::Run() {
  // g_main_loop_run clears a quit that came before it; the host asked for one.
  if (impl_->quit_early) {
    impl_->quit_early = false;
    return;
  }
  g_main_loop_run(impl_->loop);
}

void MainLoop::Quit() {
  if (g_main_loop_is_running(impl_->loop))
    g_main_loop_quit(impl_->loop);
  else
    impl_->quit_early = true;
}

bool MainLoop::IsRunning() const {
  return g_main_loop_is_running(impl_->loop);
}

}  // namespace corvane
