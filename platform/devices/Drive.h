// An optical drive as the device layer sees it: a Linux drive or an attached disc image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace corvane {

namespace platform {

// One open handle on a drive. DeviceIoControl on the handle lands here.
class DriveHandle {
 public:
  virtual ~DriveHandle() = default;
  // Carries out one control request. False when it failed, with a GetLastError code in
  // *error; *returned holds the bytes written to out.
  virtual bool Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* returned, uint32_t* error) = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;
  // Opens the drive for one handle (GENERIC_READ / GENERIC_WRITE access bits); nullptr
  // with a GetLastError code in *error when it cannot be opened.
  virtual std::unique_ptr<DriveHandle> Open(uint32_t access, uint32_t* error) = 0;
  // The files the drive's disc is read from (a disc image's sheet and data files, a
  // device node), as they are on disk; none when it knows of none.
  virtual std::vector<FileIdentity> Files() const { return {}; }
};

}  // namespace platform

}  // namespace corvane
