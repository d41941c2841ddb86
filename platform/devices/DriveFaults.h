// The condition of a virtual drive, and the faults tests put it into: unreadable sectors,
// not-ready answers, an open tray, a changed medium, slow or hung commands, sectors that read
// wrong without an error, and the read offset of a real drive. One object per drive; the
// drive consults it before every command. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Mmc.h"

namespace corvane {

namespace platform {

class DriveFaults {
 public:
  static constexpr int kAlways = -1;

  // The faults of the virtual drive at `letter`; nullptr when the letter names none.
  static std::shared_ptr<DriveFaults> Of(char letter);

  // Reads of block `lba` fail `times` times, then succeed; kAlways: every time.
  void FailSector(int32_t lba, int times = kAlways);
  // The next `commands` commands that need the medium answer CHECK CONDITION with
  // `sense` (a not-ready or becoming-ready sequence); calls queue up in order.
  void AnswerNext(int commands, mmc::SenseCode sense);
  // From now on, until called with nothing, every command that needs the medium answers
  // `sense` (a drive that stays not ready), behind a medium change and an open tray.
  void StayNotReady(std::optional<mmc::SenseCode> sense);
  // No medium while the tray is open; closing it again counts as a medium change.
  void OpenTray();
  void CloseTray();
  bool TrayOpen() const;
  // Another disc went in: the next command that needs the medium answers 06/28/00 once.
  void ChangeMedium();
  // Every command waits this long before the drive answers it.
  void SetDelay(std::chrono::milliseconds delay);
  // A hung drive: commands wait, unanswered, until ReleaseCommands.
  void HoldCommands();
  void ReleaseCommands();
  // The next `times` reads of block `lba` deliver it altered (every byte changed, and
  // differently each time) and answer success, as a drive does whose read went wrong
  // unnoticed; kAlways: every time.
  void AlterSector(int32_t lba, int times = 1);
  // The drive reads audio `samples` stereo samples early (positive) or late (negative), as
  // real drives do by a fixed amount: block B delivers the disc's samples from B x 588 -
  // `samples` on, silence where that lies outside the disc. 0, the default: exactly.
  void DriveOffset(int32_t samples);
  // A ready drive, tray closed, no faults, no offset; held commands go on.
  void Clear();

  // What the drive asks.
  std::chrono::milliseconds Delay() const;
  // Returns once commands are not held: true; false when `limit` (if not zero) passed first.
  bool WaitWhileHeld(std::chrono::milliseconds limit = {});
  // The answer a command that needs the medium gets instead of running: the medium
  // change first, then an open tray, then the queued answers. Nothing: it runs.
  std::optional<mmc::SenseCode> TakeMediumAnswer();
  // True when this read of `lba` fails; a counted fault counts down.
  bool TakeSectorFault(int32_t lba);
  // The media event a drive reports once, through GET EVENT STATUS NOTIFICATION, after the
  // tray moved or the disc changed: 2 new medium, 3 medium removed; 0 none.
  uint8_t TakeMediaEvent();
  // How this read of `lba` is to be altered: a byte to change every byte of the sector by
  // (XOR), never the same twice running; 0 for a read that is not. A counted one counts down.
  uint8_t TakeAlteration(int32_t lba);
  int32_t DriveOffset() const;

 private:
  mutable std::mutex mutex_;
  bool trayOpen_ = false;
  bool mediumChanged_ = false;
  uint8_t mediaEvent_ = 0;
  std::deque<mmc::SenseCode> answers_;
  std::optional<mmc::SenseCode> standing_;
  std::map<int32_t, int> sectors_;  // block -> failures left, kAlways for ever
  std::map<int32_t, int> altered_;  // block -> altered reads left, kAlways for ever
  int32_t driveOffset_ = 0;
  uint32_t alterations_ = 0;  // taken so far
  std::chrono::milliseconds delay_{0};
  bool held_ = false;
  std::condition_variable released_;
};

}  // namespace platform

}  // namespace corvane
