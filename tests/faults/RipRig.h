// A ripper control on a main context of its own that records every event of a rip as text
// and lets a row act from inside any of them, and the room a full disk leaves.
#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace testutil {

class RipRig : public corvane::cCorvaneEvents {
 public:
  // Initialised, with the drive at `letter` selected, on the access path `access`.
  explicit RipRig(char letter, corvane::eDriveAccess access = corvane::DRIVE_ACCESS_AUTO);
  ~RipRig() override;
  RipRig(const RipRig&) = delete;
  RipRig& operator=(const RipRig&) = delete;

  // Null once a handler destroyed it.
  corvane::cCorvane* Control() { return control_.get(); }
  void Destroy() { control_.reset(); }
  // Selects the drive at `letter` again (after an Init).
  void Select(char letter);

  // Every event in order: "Progress 12", "Done", "Aborted", "Error 6 Read error at ...".
  std::vector<std::string> events;
  // The events that end a rip (all but Progress).
  std::vector<std::string> Ends() const;
  int Progresses() const { return progress_; }

  // Called from inside each event, after it was recorded: Progress with its count from 1.
  std::function<void(int count)> onProgress;
  std::function<void()> onDone, onAborted;
  std::function<void(int32_t number, const std::string& text)> onError;

  // Rips `track` in `format` to `path` and serves the loop until an ending event, or until
  // `guard` has passed (then "Hung" is recorded). Forgets the events recorded before.
  // Answers the last event.
  std::string Rip(int32_t track, corvane::eConvertTo format, const std::string& path,
                  std::chrono::milliseconds guard = std::chrono::seconds(30));
  // Serves the loop for another ending event (a rip started from a handler).
  std::string ServeNext(std::chrono::milliseconds guard = std::chrono::seconds(30));
  // How long the last Rip or ServeNext took.
  std::chrono::milliseconds Took() const { return took_; }

  void Progress(int32_t percent) override;
  void Done() override;
  void Aborted() override;
  void Error(int32_t number, const std::string& text) override;

 private:
  void Ended();

  GMainContext* context_;
  std::unique_ptr<corvane::MainLoop> loop_;
  std::unique_ptr<corvane::cCorvane> control_;
  int progress_ = 0;
  bool ended_ = false;
  std::chrono::milliseconds took_{0};
};

// Ends the test program with a message naming `what` when the object lives longer than
// `limit`: a row that hangs inside a call (where no guard on the event loop can fire) fails
// at once instead of holding the suite.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false;
  std::thread thread_;
};

// A disk that is full after `room` more bytes: a 1 MiB tmpfs of its own where this process
// may mount one (its other bytes taken by a file of the user's that must survive), else a
// file-size limit on the process. The folder to write into is Folder().
class FullDisk {
 public:
  explicit FullDisk(uint64_t room);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  const std::string& Folder() const { return folder_; }
  bool Mounted() const { return mounted_; }
  // What the disk is, for the test's output: "a 1 MiB tmpfs" or "a file-size limit".
  std::string What() const;
  // The reason a write past the room fails with: "No space left on device" on the tmpfs,
  // "File too large" under the limit.
  std::string Reason() const;
  // The user's file that fills the tmpfs is as it was (always true under the limit).
  bool UsersFileIntact() const;

 private:
  TempDir dir_;
  std::string folder_;
  bool mounted_ = false;
  std::vector<uint8_t> users_;
  std::unique_ptr<FileSizeLimit> limit_;
};

// A folder of its own that no file may be made in: a read-only tmpfs where this process may
// mount one, else (as root writes anywhere else) sysfs, else a folder without write
// permission.
class LockedFolder {
 public:
  LockedFolder();
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  const std::string& Folder() const { return folder_; }
  // The system's reason for a file that cannot be made there.
  const std::string& Reason() const { return reason_; }

 private:
  TempDir dir_;
  std::string folder_;
  std::string reason_;
  bool mounted_ = false;
};

}  // namespace testutil

}  // namespace corvane
