// The audio codecs this runtime can put into an ASF file and the formats each offers, as
// rows: a codec is a name, the FFmpeg encoder behind it and its wave format tag.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

namespace platform::wmf {

struct WMAFormatRow {
  uint32_t bitrate;  // bits per second, constant
  uint32_t sampleRate;
  uint16_t channels;
};

struct WMACodecRow {
  const char* name;
  const char* encoder;  // FFmpeg encoder name
  uint16_t formatTag;   // wave format tag, also the audio subtype
  std::span<const WMAFormatRow> formats;
};

std::span<const WMACodecRow> WMACodecs();
// The codec of a wave format tag; nullptr for one this runtime does not write.
const WMACodecRow* WMACodecByTag(uint16_t formatTag);
// "128 kbps, 44 kHz, stereo CBR": kilohertz cut to whole numbers, as players show them.
std::string WMAFormatDescription(const WMAFormatRow& format);

}  // namespace platform::wmf

}  // namespace corvane
