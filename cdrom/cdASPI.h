// The ASPI backend: CD devices found by walking the host adapters, targets and logical units
// of the ASPI layer ("wnaspi32.dll", loaded by name), and the pass-through backend's command
// blocks sent to them inside execute requests. Drive letters are looked up when asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cCDAccess.h"
#include "cdrom/mdlHandles.h"
#include "encoders/cDLL.h"

namespace corvane {

// One CD device found on the ASPI layer.
struct ASPIDevice {
  uint8_t HostAdapter = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
  std::string Vendor;
  std::string Product;
  std::string Revision;
};

class cdASPI : public cCDAccess {
 public:
  // Every command is given this long to complete, as on the pass-through path.
  static constexpr uint32_t kTimeoutSeconds = 5;
  // How long a command past its time is given to leave "pending" once aborted.
  static constexpr uint32_t kAbortWaitMs = 1000;

  cdASPI();
  // The library stays loaded until now.
  ~cdASPI() override;
  cdASPI(const cdASPI&) = delete;
  cdASPI& operator=(const cdASPI&) = delete;

  int32_t InitMe() override;
  // Marks the backend unusable; the layer keeps no handles to close.
  int32_t DeInitMe() override;
  int32_t SelectDevice(int32_t index) override;
  // The letter of the drive at the device's address, asked anew each time; empty when no
  // drive letter answers there.
  std::string DeviceChar(int32_t index) override;
  std::string DeviceName(int32_t index) override;
  int32_t DeviceCount() override { return deviceCount_; }
  int32_t GetTOC(cTOCRef& refTOC) override;
  int32_t ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) override;
  int32_t OpenCD() override;
  int32_t CloseCD() override;
  bool IsDiscPresent() override;

  // The answer to the last command sent: status byte 1 on success, then the sense bytes.
  const SCSIResult& LastResult() const { return lastResult_; }
  DriveFailure LastFailure() const override;
  // How a command's completion, and an aborted command's end, are waited for (a plain
  // blocking wait on its event unless set). Tests put in waits that let the time pass at
  // once.
  void SetWait(AspiWait wait) { wait_ = std::move(wait); }
  const ASPIDevice& Device(int32_t index) const { return devices_.at(size_t(index)); }

 private:
  void ScanDevices();
  void InquireDevice(int32_t index);
  SCSIResult SendCDB(const ASPIDevice& device, const uint8_t* cdb, uint8_t cdbLength, uint8_t flags,
                     void* buffer, uint32_t transferLength);
  // Sends to the selected device and remembers the result; true on success. A command the
  // drive turned away with UNIT ATTENTION is sent once more, unless the attention is a new
  // disc and `againAfterNewDisc` is false.
  bool Send(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t transferLength,
            bool againAfterNewDisc = true);
  CommandSender Sender() {
    return [this](const uint8_t* cdb, uint8_t length, void* buffer, uint32_t transfer) {
      return Send(cdb, length, buffer, transfer);
    };
  }
  bool Selected() const { return initialised_ && selected_ >= 0 && selected_ < deviceCount_; }
  uint32_t SupportInfo();
  // Hands a request to the layer and answers its status byte as it stands afterwards.
  uint8_t SendRequest(void* srb);
  char LetterByAddress(const ASPIDevice& device);
  char LetterByDiskInfo(const ASPIDevice& device);

  cDLL library_;
  std::vector<ASPIDevice> devices_;
  int32_t deviceCount_ = 0;
  int32_t selected_ = -1;
  bool initialised_ = false;
  SCSIResult lastResult_{};
  AspiWait wait_;
};

}  // namespace corvane
