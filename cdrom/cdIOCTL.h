// The CD-ROM I/O control backend: each CD drive is opened once, for reading only, and read
// through the platform's CD-ROM and disk requests instead of command blocks: the table of
// contents in minutes-seconds-frames form, raw audio sectors, the disc test and the tray.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cCDAccess.h"
#include "cdrom/mdlHandles.h"

namespace corvane {

class cdIOCTL : public cCDAccess {
 public:
  cdIOCTL() = default;
  ~cdIOCTL() override;
  cdIOCTL(const cdIOCTL&) = delete;
  cdIOCTL& operator=(const cdIOCTL&) = delete;

  int32_t InitMe() override;
  int32_t DeInitMe() override;
  int32_t SelectDevice(int32_t index) override;
  std::string DeviceChar(int32_t index) override;
  // "Generic CD-ROM drive v1" for every drive: the requests tell no names.
  std::string DeviceName(int32_t index) override;
  int32_t DeviceCount() override { return deviceCount_; }
  int32_t GetTOC(cTOCRef& refTOC) override;
  int32_t ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) override;
  int32_t OpenCD() override;
  int32_t CloseCD() override;
  bool IsDiscPresent() override;
  DriveFailure LastFailure() const override { return lastFailure_; }

 private:
  void ScanDrives();
  void InquireDevice(int32_t index);
  // The handle of the selected drive; -1 before InitMe found drives and one was selected.
  int32_t SelectedHandle() const;
  // A request without input or output to the selected drive: 0, 4, or 9.
  int32_t Simple(uint32_t code);

  std::vector<DriveEntry> devices_;
  int32_t deviceCount_ = 0;
  int32_t selected_ = -1;
  bool initialised_ = false;
  DriveFailure lastFailure_;
};

}  // namespace corvane
