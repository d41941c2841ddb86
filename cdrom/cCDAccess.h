// The interface of the drive access backends the drive manager chooses from.
#pragma once

#include <cstdint>
#include <string>

#include "cdrom/cCDText.h"
#include "cdrom/cTOC.h"
#include "cdrom/mdlDriveFailure.h"
#include "cdrom/mdlSubChannel.h"

namespace corvane {

// Result codes the backends answer.
constexpr int32_t CDACCESS_OK = 0;
constexpr int32_t CDACCESS_BAD_INDEX = 3;
constexpr int32_t CDACCESS_FAILED = 4;
constexpr int32_t CDACCESS_READ_FAILED = 5;
constexpr int32_t CDACCESS_NO_DRIVE = 9;

class cCDAccess {
 public:
  virtual ~cCDAccess() = default;
  // 0 when the backend can be used (it found at least one drive).
  virtual int32_t InitMe() = 0;
  // Releases everything the backend opened.
  virtual int32_t DeInitMe() = 0;
  virtual int32_t SelectDevice(int32_t index) = 0;
  virtual std::string DeviceChar(int32_t index) = 0;
  virtual std::string DeviceName(int32_t index) = 0;
  virtual int32_t DeviceCount() = 0;
  // 0: refTOC is replaced by the disc's table.
  virtual int32_t GetTOC(cTOCRef& refTOC) = 0;
  // 0: sectors x 2,352 raw bytes from block LBA are at ptr.
  virtual int32_t ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) = 0;
  virtual int32_t OpenCD() = 0;
  virtual int32_t CloseCD() = 0;
  virtual bool IsDiscPresent() = 0;
  // Why the last request to the selected drive failed; FAILURE_NONE with no text when it
  // did not, or when the backend cannot tell.
  virtual DriveFailure LastFailure() const { return {}; }

  // What the disc says of itself. A backend that cannot ask answers CDACCESS_FAILED.
  // 0: `text` holds the disc's CD-Text, empty when it has none.
  virtual int32_t ReadCDText(cCDText& text) {
    text = {};
    return CDACCESS_FAILED;
  }
  // 0: `mcn` holds the media catalogue number, empty when the disc has none.
  virtual int32_t ReadMCN(std::string& mcn) {
    mcn.clear();
    return CDACCESS_FAILED;
  }
  // 0: `isrc` holds the ISRC of track `track`, empty when it has none.
  virtual int32_t ReadISRC(uint8_t track, std::string& isrc) {
    (void)track;
    isrc.clear();
    return CDACCESS_FAILED;
  }
  // 0: `q` is where the Q sub-channel of block `LBA` says it lies; CDACCESS_READ_FAILED
  // when the frame cannot be read or gives no position.
  virtual int32_t ReadSubQ(int32_t LBA, SubQ& q) {
    (void)LBA;
    (void)q;
    return CDACCESS_FAILED;
  }
};

}  // namespace corvane
