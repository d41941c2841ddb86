/*
 * Turns fuzz bytes into drive replies. A request takes one byte whose low two bits choose the
 * outcome, then the bytes that outcome needs, so replies depend on the order of requests. Handles
 * look up the drive's current input on every call, so Use also affects handles already open, and
 * the input must outlive the requests made on it.
 */
#include "support/ScriptedDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"

namespace corvane {

namespace fuzz {

namespace {

// What one answer is, from its first byte.
enum Kind : uint8_t { kGood, kCheckCondition, kOtherStatus, kPlatformFails };

}  // namespace

class ScriptedDrive::Handle : public platform::DriveHandle {
 public:
  explicit Handle(ScriptedDrive& drive) : drive_(drive) {}

  bool Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned, uint32_t* error) override {
    *returned = 0;
    FuzzInput* input = drive_.input_;
    if (!input || input->Empty()) return Fail(error);
    uint8_t kind = input->Byte() & 3;
    if (kind == kPlatformFails) return Fail(error);
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      std::vector<uint8_t> bytes = input->Sized();
      size_t n = std::min<size_t>(bytes.size(), out ? outSize : 0);
      // The bytes and their count are delivered even when the request then fails, so callers also
      // meet an error with partial output.
      if (n) std::memcpy(out, bytes.data(), n);
      *returned = uint32_t(n);
      if (kind != kGood) return Fail(error);
      return true;
    }
    if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
      return Fail(error);
    SCSI_PASS_THROUGH_DIRECT sptd;
    std::memcpy(&sptd, in, sizeof sptd);
    // The caller's own promise: its buffer holds what it says.
    if (sptd.DataTransferLength && !sptd.DataBuffer) std::abort();

    std::vector<uint8_t> sense(18, 0);
    sptd.ScsiStatus = 0;
    if (kind == kCheckCondition) {
      sptd.ScsiStatus = 0x02;
      bool descriptor = input->Flag();
      sense[0] = descriptor ? 0x72 : 0x70;
      // The three reads run left to right, so the input order is key, asc, ascq in both sense
      // formats.
      uint8_t key = input->Byte(), asc = input->Byte(), ascq = input->Byte();
      if (descriptor) {
        sense[1] = key, sense[2] = asc, sense[3] = ascq;
      } else {
        // Byte 7 is the additional length: 10 bytes follow the first 8, making 18.
        sense[2] = key, sense[7] = 10, sense[12] = asc, sense[13] = ascq;
      }
    } else if (kind == kOtherStatus) {
      sptd.ScsiStatus = input->Byte();  // BUSY, RESERVATION CONFLICT or anything at all
    }
    // Data is read whatever the status, so a check condition can carry reply bytes too. The whole
    // run is consumed even if the buffer is shorter: 100 bytes for a 36-byte request deliver 36.
    std::vector<uint8_t> data = input->Sized();
    uint32_t n = uint32_t(std::min<size_t>(data.size(), sptd.DataTransferLength));
    if (n) std::memcpy(sptd.DataBuffer, data.data(), n);
    sptd.DataTransferLength = n;
    // The record goes out before the sense data, which would otherwise be overwritten where the
    // two overlap.
    std::memcpy(out, &sptd, sizeof sptd);
    if (sptd.SenseInfoLength && sptd.SenseInfoOffset < outSize) {
      // The offset test above keeps this subtraction from wrapping. With outSize 80, offset 60 and
      // length 32, room is 20 and all 18 sense bytes fit.
      size_t room = std::min<size_t>(outSize - sptd.SenseInfoOffset, sptd.SenseInfoLength);
      std::memcpy(static_cast<uint8_t*>(out) + sptd.SenseInfoOffset, sense.data(),
                  std::min(room, sense.size()));
    }
    *returned = outSize;
    // A SCSI error status still counts as a completed request; callers find it in ScsiStatus.
    return true;
  }

 private:
  static bool Fail(uint32_t* error) {
    *error = ERROR_IO_DEVICE;
    return false;
  }
  // Not owned: the drive must outlive its handles.
  ScriptedDrive& drive_;
};

std::unique_ptr<platform::DriveHandle> ScriptedDrive::Open(uint32_t, uint32_t*) {
  return std::make_unique<Handle>(*this);
}

ScriptedDrive& ScriptedDrive::AttachedAt(char letter) {
  // This local pointer ends with the call, so the returned reference relies on the share handed to
  // AttachDrive.
  auto drive = std::make_shared<ScriptedDrive>();
  if (platform::AttachDrive(drive, letter) != letter) {
    std::fprintf(stderr, "scripted drive: letter %c is taken\n", letter);
    std::abort();
  }
  return *drive;
}

}  // namespace fuzz

}  // namespace corvane
