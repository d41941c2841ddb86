// A disc image of libcorvane's on host adapter 0, reached through the host link.
#pragma once

#include "platform/aspi/AspiDevice.h"
#include "platform/aspi/AspiHostLink.h"

namespace corvane {

namespace platform {

class ImageTarget : public AspiDevice {
 public:
  ImageTarget(const AspiHostLink* link, uint8_t target) : link_(link), target_(target) {}
  AspiOutcome Run(AspiCommand& command) override;

 private:
  const AspiHostLink* link_;
  uint8_t target_;
};

}  // namespace platform

}  // namespace corvane
