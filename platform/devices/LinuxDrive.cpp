#include "platform/devices/LinuxDrive.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/PosixIo.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/ErrnoMap.h"
#include "platform/devices/LinuxDriveHandle.h"
#include "platform/devices/LinuxSyscalls.h"

namespace corvane {

namespace platform {

LinuxDrive::LinuxDrive(std::string devicePath) : devicePath_(std::move(devicePath)) {}

std::unique_ptr<DriveHandle> LinuxDrive::Open(uint32_t access, uint32_t* error) {
  bool read = access & GENERIC_READ;
  bool write = access & GENERIC_WRITE;
  // Without O_NONBLOCK the kernel wants a readable disc to open at all, and refuses any
  // write open of a CD-ROM; a drive must open empty, tray out, to be asked about it.
  int flags = O_NONBLOCK | O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  int fd = RetryInterrupted([&] { return Syscalls().open(devicePath_.c_str(), flags); });
  if (fd < 0) {
    *error = ErrorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<LinuxDriveHandle>(fd);
}

std::vector<FileIdentity> LinuxDrive::Files() const {
  std::optional<FileIdentity> node = IdentifyPath(devicePath_);
  if (!node) return {};
  return {*node};
}

}  // namespace platform

}  // namespace corvane
