// One optical drive of the machine, a /dev/srN block device.
#pragma once

#include <string>

#include "platform/devices/Drive.h"

namespace corvane {

namespace platform {

class LinuxDrive : public Drive {
 public:
  explicit LinuxDrive(std::string devicePath);
  // Read and write access opens the device read-write, read access alone read-only.
  // A drive that refuses the open for lack of rights fails with ERROR_ACCESS_DENIED.
  std::unique_ptr<DriveHandle> Open(uint32_t access, uint32_t* error) override;
  // The device node.
  std::vector<FileIdentity> Files() const override;
  const std::string& DevicePath() const { return devicePath_; }

 private:
  std::string devicePath_;
};

}  // namespace platform

}  // namespace corvane
