#include "platform/wmf/WMACodecTable.h"

namespace corvane {

namespace platform::wmf {

namespace {

// Highest rate first, then the richer sample rate, stereo before mono. FFmpeg's encoders
// take 1 or 2 channels up to 48 kHz and need at least 24 kbps; every row encodes real music.
constexpr WMAFormatRow kFormats[] = {
    {320000, 48000, 2}, {256000, 48000, 2}, {192000, 48000, 2}, {192000, 44100, 2},
    {160000, 48000, 2}, {160000, 44100, 2}, {128000, 48000, 2}, {128000, 44100, 2},
    {96000, 48000, 2},  {96000, 44100, 2},  {80000, 44100, 2},  {64000, 48000, 2},
    {64000, 44100, 2},  {64000, 44100, 1},  {48000, 44100, 2},  {48000, 44100, 1},
    {48000, 32000, 2},  {40000, 32000, 2},  {32000, 44100, 2},  {32000, 44100, 1},
    {32000, 32000, 2},  {32000, 22050, 2},  {32000, 22050, 1},  {24000, 22050, 2},
    {24000, 22050, 1},  {24000, 16000, 2},  {24000, 16000, 1},  {24000, 11025, 1},
    {24000, 8000, 1},
};

constexpr WMACodecRow kCodecs[] = {
    {"Windows Media Audio V2", "wmav2", 0x0161, kFormats},
    {"Windows Media Audio V1", "wmav1", 0x0160, kFormats},
};

}  // namespace

std::span<const WMACodecRow> WMACodecs() {
  return kCodecs;
}

const WMACodecRow* WMACodecByTag(uint16_t formatTag) {
  for (const WMACodecRow& codec : kCodecs)
    if (codec.formatTag == formatTag) return &codec;
  return nullptr;
}

std::string WMAFormatDescription(const WMAFormatRow& format) {
  return std::to_string(format.bitrate / 1000) + " kbps, " +
         std::to_string(format.sampleRate / 1000) + " kHz, " +
         (format.channels == 1 ? "mono" : "stereo") + " CBR";
}

}  // namespace platform::wmf

}  // namespace corvane
