// An open /dev/srN: the device layer's control requests carried out with the kernel's SG_IO,
// SCSI and CD-ROM ioctls. Every system call goes through the table of LinuxSyscalls.h.
#pragma once

#include "platform/devices/Drive.h"

namespace corvane {

namespace platform {

class LinuxDriveHandle : public DriveHandle {
 public:
  // Takes over the open descriptor and closes it when destroyed.
  explicit LinuxDriveHandle(int fd);
  ~LinuxDriveHandle() override;
  LinuxDriveHandle(const LinuxDriveHandle&) = delete;
  LinuxDriveHandle& operator=(const LinuxDriveHandle&) = delete;

  bool Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned, uint32_t* error) override;

 private:
  int fd_;
};

}  // namespace platform

}  // namespace corvane
