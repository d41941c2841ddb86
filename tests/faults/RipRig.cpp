/*
 * Gives fault tests a rig that rips and records events, a hang timer and folders where writes
 * fail. Rip configures the control, then ServeNext iterates the rig's private GLib context until
 * an ending callback sets ended_, the control is destroyed or the guard fires. Watchdog waits on
 * its own thread, so a blocked test thread cannot stop it. FullDisk and LockedFolder try a tmpfs
 * mount first, and their Reason follows the path taken.
 */
#include "tests/faults/RipRig.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fixtures/PatternDisc.h"

namespace corvane {

namespace testutil {

RipRig::RipRig(char letter, corvane::eDriveAccess access) : context_(g_main_context_new()) {
  // Pushed before the loop and control are built, so sources they attach to the thread-default
  // context land where ServeNext iterates.
  g_main_context_push_thread_default(context_);
  loop_ = std::make_unique<corvane::MainLoop>();
  control_ = std::make_unique<corvane::cCorvane>(this);
  control_->DriveAccess(access);
  EXPECT_EQ(control_->Init(), 0);
  Select(letter);
  EXPECT_TRUE(events.empty()) << events.front();
}

RipRig::~RipRig() {
  control_.reset();
  loop_.reset();
  // GLib requires the pop on the pushing thread with this context on top, so rigs sharing a thread
  // must nest.
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

void RipRig::Select(char letter) {
  std::vector<std::string> drives = control_->GetDevices();
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i].rfind(std::string(1, letter) + ": ", 0) == 0)
      return control_->DeviceIndex(int32_t(i));
  ADD_FAILURE() << "no drive " << letter;
}

std::vector<std::string> RipRig::Ends() const {
  std::vector<std::string> ends;
  for (const std::string& e : events)
    if (e.rfind("Progress ", 0) != 0) ends.push_back(e);
  return ends;
}

std::string RipRig::Rip(int32_t track, corvane::eConvertTo format, const std::string& path,
                        std::chrono::milliseconds guard) {
  events.clear();
  progress_ = 0;
  control_->TrackNumber(track);
  control_->ConvertTo(format);
  control_->DestinationFileName(path);
  control_->Rip();
  return ServeNext(guard);
}

std::string RipRig::ServeNext(std::chrono::milliseconds guard) {
  auto start = std::chrono::steady_clock::now();
  ended_ = false;
  GSource* timeout = g_timeout_source_new(guint(guard.count()));
  g_source_set_callback(
      timeout,
      [](gpointer self) {
        auto* rig = static_cast<RipRig*>(self);
        rig->events.push_back("Hung");
        rig->Ended();
        return gboolean(G_SOURCE_REMOVE);
      },
      this, nullptr);
  // g_timeout_add would pick the global default context, which the loop below does not iterate.
  g_source_attach(timeout, context_);
  // A handler that destroyed the control ends the wait too: no event can come after it.
  while (!ended_ && control_) g_main_context_iteration(context_, TRUE);
  // Without this an unfired guard would stay attached and record "Hung" during a later wait.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  took_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                start);
  return events.empty() ? std::string() : events.back();
}

void RipRig::Ended() {
  ended_ = true;
}

void RipRig::Progress(int32_t percent) {
  events.push_back(std::string("Progress ").append(std::to_string(percent)));
  ++progress_;
  if (onProgress) onProgress(progress_);
}

void RipRig::Done() {
  events.push_back("Done");
  // Flagged before the handler runs, so one that destroys the control or reads the events finds
  // the ending already in place.
  Ended();
  if (onDone) onDone();
}

void RipRig::Aborted() {
  events.push_back("Aborted");
  Ended();
  if (onAborted) onAborted();
}

void RipRig::Error(int32_t number, const std::string& text) {
  events.push_back(std::string("Error ").append(std::to_string(number)).append(" ").append(text));
  Ended();
  if (onError) onError(number, text);
}

Watchdog::Watchdog(std::string what, std::chrono::milliseconds limit) {
  thread_ = std::thread([this, what = std::move(what), limit] {
    std::unique_lock lock(mutex_);
    if (over_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "%s hung: still running after %lld ms\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Skips static destructors and exit handlers, which could block or race while the test thread
    // is still stuck.
    std::_Exit(1);
  });
}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the lock keeps it from slipping between the thread's check and its
    // sleep; the scope then frees the mutex, which the thread needs before join can return.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  over_.notify_all();
  thread_.join();
}

namespace {

constexpr uint64_t kTmpfsBytes = 1 << 20;

bool MountTmpfs(const std::string& folder, const std::string& options, unsigned long flags = 0) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

}  // namespace

FullDisk::FullDisk(uint64_t room) : folder_(dir_.File("disk")) {
  std::filesystem::create_directory(folder_);
  mounted_ = MountTmpfs(folder_, "size=1m,mode=0777");
  if (!mounted_) {
    limit_ = std::make_unique<FileSizeLimit>(room);
    return;
  }
  // Whole pages: tmpfs counts its room in them.
  uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages a room of 5000 rounds up to 8192, so the user's file takes 1048576 - 8192
  // = 1040384 bytes. The rounded room must not exceed 1 MiB, or the unsigned subtraction wraps.
  uint64_t fill = kTmpfsBytes - (room + page - 1) / page * page;
  users_ = PatternBytes(size_t(fill), 77);
  WriteFile(folder_ + "/users-file", users_);
}

FullDisk::~FullDisk() {
  limit_.reset();
  if (mounted_ && ::umount2(folder_.c_str(), MNT_DETACH) != 0)
    ADD_FAILURE() << "cannot unmount " << folder_ << ": " << std::strerror(errno);
}

std::string FullDisk::What() const {
  return mounted_ ? "a 1 MiB tmpfs" : "a file-size limit";
}

std::string FullDisk::Reason() const {
  return std::strerror(mounted_ ? ENOSPC : EFBIG);
}

bool FullDisk::UsersFileIntact() const {
  return !mounted_ || ReadFile(folder_ + "/users-file") == users_;
}

LockedFolder::LockedFolder() : folder_(dir_.File("locked")) {
  std::filesystem::create_directory(folder_);
  mounted_ = MountTmpfs(folder_, "size=64k", MS_RDONLY);
  if (mounted_) {
    reason_ = std::strerror(EROFS);
  } else if (::geteuid() == 0) {
    // Root ignores permission bits, hence sysfs; mounted_ stays false, so the destructor leaves
    // /sys mounted.
    folder_ = "/sys";
    reason_ = std::strerror(EACCES);
  } else {
    std::filesystem::permissions(
        folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    reason_ = std::strerror(EACCES);
  }
}

LockedFolder::~LockedFolder() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace testutil

}  // namespace corvane
