// A drive whose every answer is read from the fuzz input: for a pass-through command the
// SCSI status, the sense data and the reply bytes; for any other control request the bytes
// of its output. Once the input is used up every request fails, as a drive that has gone.
#pragma once

#include <memory>

#include "platform/devices/Drive.h"
#include "support/FuzzInput.h"

namespace corvane {

namespace fuzz {

class ScriptedDrive : public platform::Drive {
 public:
  std::unique_ptr<platform::DriveHandle> Open(uint32_t access, uint32_t* error) override;

  // The input the answers come from until the next call; nullptr: every request fails.
  void Use(FuzzInput* input) { input_ = input; }
  // A drive attached at `letter` for the life of the process.
  static ScriptedDrive& AttachedAt(char letter);

 private:
  class Handle;
  FuzzInput* input_ = nullptr;
};

}  // namespace fuzz

}  // namespace corvane
