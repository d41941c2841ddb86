// The hook through which the PCM converter shows every converted block to an observer.
#pragma once

#include <cstdint>
#include <span>

#include "corvane/Export.h"

namespace corvane {

class CORVANE_API cCallback {
 public:
  virtual ~cCallback() = default;
  // Called on the converter's (the host's) thread after each conversion whose output has
  // 16 or more bits per sample. intSamples is the converter's whole output buffer, owned
  // by the converter and valid only during the call; its first datalength bytes are valid,
  // interleaved over `channels`. Samples changed in place are what the converter hands on.
  virtual void Samples(std::span<int16_t> intSamples, int32_t datalength, int16_t channels) = 0;
};

}  // namespace corvane
