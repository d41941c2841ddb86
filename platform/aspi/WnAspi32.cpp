// The two exports of the ASPI library, in the C convention its clients call it with.
#include <cstdint>
#include <exception>

#include "platform/aspi/AspiLayer.h"

namespace corvane {

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
  try {
    return platform::AspiLayer::Instance().SupportInfo();
  } catch (const std::exception&) {
    return uint32_t(SS_INSUFFICIENT_RESOURCES) << 8;
  }
}

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  try {
    return platform::AspiLayer::Instance().Send(srb);
  } catch (const std::exception&) {
    return SS_INSUFFICIENT_RESOURCES;
  }
}

}  // extern "C"

}  // namespace corvane
