/*
 * Keeps the list of opened CD drives that the index-based calls work on: a scan fills it, the
 * derived backend names each entry, and closing sets the count to zero.
 */
#include "cdrom/cdDriveLetters.h"

namespace corvane {

cdDriveLetters::~cdDriveLetters() {
  cdDriveLetters::DeInitMe();
}

int32_t cdDriveLetters::InitMe() {
  if (GetOSVersion().dwPlatformId != VER_PLATFORM_WIN32_NT) return CDACCESS_FAILED;
  DeInitMe();  // a second scan must not leave the first one's handles open
  deviceCount_ = ScanDriveLetters(devices_, access_);
  // Runs after the scan because the derived class writes into entries that must already exist.
  for (int32_t i = 0; i < deviceCount_; ++i) InquireDevice(i);
  if (deviceCount_ > 0) {
    initialised_ = true;
    return CDACCESS_OK;
  }
  return CDACCESS_FAILED;
}

int32_t cdDriveLetters::DeInitMe() {
  if (initialised_) {
    CloseDriveLetters(devices_, deviceCount_);
    // With the count at zero, a repeated call has no entries to close and every index is refused.
    deviceCount_ = 0;
  }
  return CDACCESS_OK;
}

int32_t cdDriveLetters::SelectDevice(int32_t index) {
  // A refused index leaves the earlier selection in place.
  if (index < 0 || index >= deviceCount_) return CDACCESS_BAD_INDEX;
  selected_ = index;
  return CDACCESS_OK;
}

std::string cdDriveLetters::DeviceChar(int32_t index) {
  return index < 0 || index >= deviceCount_ ? "" : devices_[size_t(index)].Letter;
}

std::string cdDriveLetters::DeviceName(int32_t index) {
  return index < 0 || index >= deviceCount_ ? "" : DeviceNames(devices_[size_t(index)]);
}

}  // namespace corvane
