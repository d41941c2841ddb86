// The SCSI pass-through backend: each CD drive is opened once and MMC command blocks go to
// it through the pass-through request, data straight into the caller's memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdDriveLetters.h"
#include "cdrom/mdlHandles.h"

namespace corvane {

class cdSPTI : public cdDriveLetters {
 public:
  cdSPTI() : cdDriveLetters(ACCESS_READ_WRITE) {}

  int32_t GetTOC(cTOCRef& refTOC) override;
  int32_t ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) override;
  int32_t OpenCD() override;
  int32_t CloseCD() override;
  bool IsDiscPresent() override;
  // READ TOC/PMA/ATIP format 5: the header first, then as many packs as it announces. A
  // drive that turns the request away as illegal has no CD-Text to give: 0, empty.
  int32_t ReadCDText(cCDText& text) override;
  // READ SUB-CHANNEL, the catalogue number and the ISRC formats.
  int32_t ReadMCN(std::string& mcn) override;
  int32_t ReadISRC(uint8_t track, std::string& isrc) override;
  // READ CD of one block with the formatted Q sub-channel behind it.
  int32_t ReadSubQ(int32_t LBA, SubQ& q) override;

  // The answer to the last command sent, sense bytes included.
  const SCSIResult& LastResult() const { return lastResult_; }
  DriveFailure LastFailure() const override;

 private:
  void InquireDevice(int32_t index) override;
  SCSIResult SendCDB(int32_t handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t direction,
                     void* buffer, uint32_t transferLength);
  // Sends to the selected drive and remembers the result; true on success. A command the
  // drive turned away with UNIT ATTENTION is sent once more, unless the attention is a new
  // disc and `againAfterNewDisc` is false.
  bool Send(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t transferLength,
            bool againAfterNewDisc = true);
  // Send for the shared command blocks; it holds nothing but this, so that making it
  // allocates nothing.
  CommandSender Sender() {
    return [this](const uint8_t* cdb, uint8_t length, void* buffer, uint32_t transfer) {
      return Send(cdb, length, buffer, transfer);
    };
  }
  int32_t StartStop(uint8_t loadEject);
  // READ SUB-CHANNEL of one data format into a reply of `size` bytes.
  bool ReadSubChannel(uint8_t format, uint8_t track, uint8_t* reply, uint8_t size);

  SCSIResult lastResult_{};
  uint32_t lastError_ = 0;  // the platform's error when the last request did not reach the drive
};

}  // namespace corvane
