// What a sound source delivers: its format in plain numbers, how far it has read and how
// long its current item is. The same object as the source's cSoundSTRM.
#pragma once

#include <cstdint>

namespace corvane {

class StrmTags;

class cSoundInf {
 public:
  virtual ~cSoundInf() = default;
  // The tags of the current item, owned by the source; nullptr when it keeps none.
  virtual const StrmTags* Tags() const = 0;
  // True: the consumer converts to 16-bit samples whatever the source's width.
  virtual bool Force16Bit() const = 0;
  virtual int32_t SampleRate() const = 0;
  virtual int16_t channels() const = 0;
  virtual int16_t bitspersample() const = 0;
  // Bits per second of the PCM.
  virtual int32_t Bitrate() const = 0;
  // Milliseconds of the current item fetched from the medium; may run ahead of Read.
  virtual int32_t position() const = 0;
  // Milliseconds of the current item.
  virtual int32_t Duration() const = 0;
};

}  // namespace corvane
