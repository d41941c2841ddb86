// One open handle on a virtual drive: the device-control requests of the platform, carried
// out the way the platform's CD-ROM class driver carries them out on a real drive (the
// CD-ROM requests become command blocks; a medium change is absorbed by one retry).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/devices/Drive.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

namespace platform {

class VirtualDriveHandle : public DriveHandle {
 public:
  // `access`: the GENERIC_READ / GENERIC_WRITE bits the handle was opened with.
  VirtualDriveHandle(std::shared_ptr<VirtualDrive> drive, uint32_t access);

  bool Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned, uint32_t* error) override;

 private:
  struct Buffers {
    void* in;
    uint32_t inSize;
    void* out;
    uint32_t outSize;
  };
  struct Request {
    uint32_t code;
    uint32_t inMin;   // shorter input: ERROR_INVALID_PARAMETER
    uint32_t outMin;  // shorter output: ERROR_INSUFFICIENT_BUFFER
    bool (VirtualDriveHandle::*run)(const Buffers& b, uint32_t* returned, uint32_t* error);
  };
  static const Request kRequests[];

  bool PassThrough(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool GetAddress(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool ReadToc(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool RawRead(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool GetGeometry(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool Eject(const Buffers& b, uint32_t* returned, uint32_t* error);
  bool Load(const Buffers& b, uint32_t* returned, uint32_t* error);

  // Sends a command block for a CD-ROM request; false with the error the platform gives
  // for the drive's answer.
  bool Run(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t capacity,
           uint32_t* transferred, uint32_t* error);

  std::shared_ptr<VirtualDrive> drive_;
  uint32_t access_;
};

}  // namespace platform

}  // namespace corvane
