// What the two backends that open each CD drive by its letter share: the scan that opens
// them (for reading only, or for reading and writing), the list, the selection and the
// drives' names. Each backend says how it opens a drive and how it learns its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cCDAccess.h"
#include "cdrom/mdlHandles.h"

namespace corvane {

class cdDriveLetters : public cCDAccess {
 public:
  ~cdDriveLetters() override;
  cdDriveLetters(const cdDriveLetters&) = delete;
  cdDriveLetters& operator=(const cdDriveLetters&) = delete;

  int32_t InitMe() override;
  int32_t DeInitMe() override;
  int32_t SelectDevice(int32_t index) override;
  std::string DeviceChar(int32_t index) override;
  std::string DeviceName(int32_t index) override;
  int32_t DeviceCount() override { return deviceCount_; }

 protected:
  // `access`: how each drive is opened (ACCESS_READ, ACCESS_READ_WRITE).
  explicit cdDriveLetters(uint32_t access) : access_(access) {}
  // Fills in the vendor, product and revision of the drive just opened at `index`.
  virtual void InquireDevice(int32_t index) = 0;

  std::vector<DriveEntry> devices_;
  int32_t deviceCount_ = 0;
  int32_t selected_ = -1;
  bool initialised_ = false;

 private:
  uint32_t access_;
};

}  // namespace corvane
