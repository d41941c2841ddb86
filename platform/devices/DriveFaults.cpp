/*
 * Holds the fault settings of one virtual drive and hands them out as commands use them up.
 * Setters such as FailSector store state; a Take method reads it back and may consume it, so
 * asking twice can give two answers. One mutex guards the state, and the helpers TakeCounted and
 * PutCounted expect the caller to hold it. A held command sleeps on released_ until
 * ReleaseCommands or Clear notifies it.
 */
#include "platform/devices/DriveFaults.h"

#include <utility>

#include "platform/devices/DriveTable.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

namespace platform {
namespace {

// Media event codes of GET EVENT STATUS NOTIFICATION.
constexpr uint8_t kNewMedia = 2;
constexpr uint8_t kMediaRemoval = 3;

}  // namespace

namespace {

// Counts one use of a counted fault of `lba` down: true when there was one.
bool TakeCounted(std::map<int32_t, int>& faults, int32_t lba) {
  // A count of 2 answers true twice: the first use leaves 1, the second reaches 0 and erases the
  // entry, and a third finds nothing.
  auto it = faults.find(lba);
  if (it == faults.end()) return false;
  if (it->second != DriveFaults::kAlways && --it->second == 0) faults.erase(it);
  return true;
}

void PutCounted(std::map<int32_t, int>& faults, int32_t lba, int times) {
  // A new count replaces the old one rather than adding to it. A stored 0 would be counted down to
  // -1, which is kAlways, so 0 erases the entry instead.
  if (times == 0)
    faults.erase(lba);
  else
    faults[lba] = times < 0 ? DriveFaults::kAlways : times;
}

}  // namespace

std::shared_ptr<DriveFaults> DriveFaults::Of(char letter) {
  auto drive = std::dynamic_pointer_cast<VirtualDrive>(FindDrive(letter));
  return drive ? drive->Faults() : nullptr;
}

void DriveFaults::FailSector(int32_t lba, int times) {
  std::lock_guard lock(mutex_);
  PutCounted(sectors_, lba, times);
}

void DriveFaults::AlterSector(int32_t lba, int times) {
  std::lock_guard lock(mutex_);
  PutCounted(altered_, lba, times);
}

void DriveFaults::DriveOffset(int32_t samples) {
  std::lock_guard lock(mutex_);
  driveOffset_ = samples;
}

int32_t DriveFaults::DriveOffset() const {
  std::lock_guard lock(mutex_);
  return driveOffset_;
}

uint8_t DriveFaults::TakeAlteration(int32_t lba) {
  std::lock_guard lock(mutex_);
  if (!TakeCounted(altered_, lba)) return 0;
  // The remainder lies in 0 to 254, so adding 1 never gives 0, which means unaltered. The step of
  // 2 makes neighbours differ: the first values are 90, 92 and 94.
  return uint8_t(1 + (0x59 + 2 * alterations_++) % 255);
}

void DriveFaults::AnswerNext(int commands, mmc::SenseCode sense) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < commands; ++i) answers_.push_back(sense);
}

void DriveFaults::StayNotReady(std::optional<mmc::SenseCode> sense) {
  std::lock_guard lock(mutex_);
  standing_ = sense;
}

void DriveFaults::OpenTray() {
  std::lock_guard lock(mutex_);
  if (!trayOpen_) mediaEvent_ = kMediaRemoval;
  trayOpen_ = true;
}

void DriveFaults::CloseTray() {
  std::lock_guard lock(mutex_);
  if (trayOpen_) {
    // An event not yet fetched is overwritten, so opening and closing before the next fetch
    // reports only the new medium.
    mediumChanged_ = true;
    mediaEvent_ = kNewMedia;
  }
  trayOpen_ = false;
}

bool DriveFaults::TrayOpen() const {
  std::lock_guard lock(mutex_);
  return trayOpen_;
}

void DriveFaults::ChangeMedium() {
  std::lock_guard lock(mutex_);
  mediumChanged_ = true;
  mediaEvent_ = kNewMedia;
}

void DriveFaults::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void DriveFaults::HoldCommands() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void DriveFaults::ReleaseCommands() {
  std::lock_guard lock(mutex_);
  held_ = false;
  released_.notify_all();
}

bool DriveFaults::WaitWhileHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (limit.count() <= 0) {
    released_.wait(lock, [this] { return !held_; });
    return true;
  }
  return released_.wait_for(lock, limit, [this] { return !held_; });
}

void DriveFaults::Clear() {
  std::lock_guard lock(mutex_);
  // Unlike CloseTray, this shuts the tray without a medium change or an event.
  trayOpen_ = mediumChanged_ = false;
  mediaEvent_ = 0;
  answers_.clear();
  standing_.reset();
  sectors_.clear();
  altered_.clear();
  driveOffset_ = 0;
  delay_ = std::chrono::milliseconds(0);
  held_ = false;
  released_.notify_all();
}

std::chrono::milliseconds DriveFaults::Delay() const {
  std::lock_guard lock(mutex_);
  return delay_;
}

std::optional<mmc::SenseCode> DriveFaults::TakeMediumAnswer() {
  std::lock_guard lock(mutex_);
  if (mediumChanged_) {
    mediumChanged_ = false;
    return mmc::kMediumChanged;
  }
  if (trayOpen_) return mmc::kNoMediumTrayOpen;
  // A standing answer leaves the queue untouched, so queued answers resume once it is lifted.
  if (standing_) return standing_;
  if (answers_.empty()) return std::nullopt;
  mmc::SenseCode sense = answers_.front();
  answers_.pop_front();
  return sense;
}

bool DriveFaults::TakeSectorFault(int32_t lba) {
  std::lock_guard lock(mutex_);
  return TakeCounted(sectors_, lba);
}

uint8_t DriveFaults::TakeMediaEvent() {
  std::lock_guard lock(mutex_);
  return std::exchange(mediaEvent_, 0);
}

}  // namespace platform

}  // namespace corvane
