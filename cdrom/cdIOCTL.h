// The CD-ROM I/O control backend: each CD drive is opened once, for reading only, and read
// through the platform's CD-ROM and disk requests instead of command blocks: the table of
// contents in minutes-seconds-frames form, raw audio sectors, the disc test and the tray.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdDriveLetters.h"
#include "cdrom/mdlHandles.h"

namespace corvane {

class cdIOCTL : public cdDriveLetters {
 public:
  // Reading is all these requests need: a drive this user may not write opens too.
  cdIOCTL() : cdDriveLetters(ACCESS_READ) {}

  int32_t GetTOC(cTOCRef& refTOC) override;
  int32_t ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) override;
  int32_t OpenCD() override;
  int32_t CloseCD() override;
  bool IsDiscPresent() override;
  DriveFailure LastFailure() const override { return lastFailure_; }

 private:
  // "Generic CD-ROM drive v1" for every drive: the requests tell no names.
  void InquireDevice(int32_t index) override;
  // The handle of the selected drive; -1 before InitMe found drives and one was selected.
  int32_t SelectedHandle() const;
  // A request without input or output to the selected drive: 0, 4, or 9.
  int32_t Simple(uint32_t code);

  DriveFailure lastFailure_;
};

}  // namespace corvane
