// One device on a host adapter of the ASPI layer, and one command block as it runs there.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

namespace platform {

struct AspiCommand {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  uint8_t flags = 0;          // SRB_DIR_IN, SRB_DIR_OUT or neither
  std::vector<uint8_t> data;  // the layer's own copy of the caller's buffer
};

struct AspiOutcome {
  uint8_t status = 0;  // SS_COMP or SS_ERR
  uint8_t haStat = 0;
  uint8_t targStat = 0;
  uint8_t sense[32] = {};
  uint32_t transferred = 0;  // bytes of data the device sent or took
};

class AspiDevice {
 public:
  virtual ~AspiDevice() = default;
  // Runs the command, blocking until the device answers. Any thread.
  virtual AspiOutcome Run(AspiCommand& command) = 0;
};

}  // namespace platform

}  // namespace corvane
