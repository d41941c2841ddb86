// One installed driver of the compression manager: its texts, its format tags and the
// formats each tag offers, and what conversions it makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

namespace corvane {

namespace platform::acm {

// One format: the record a WAV file carries and how its blocks are cut.
struct AcmFormat {
  std::vector<uint8_t> Record;  // WAVEFORMATEX and its cbSize extension bytes
  std::string Description;      // "44.100 kHz, 16 Bit, Stereo"
  uint32_t BlockFrames = 1;     // sample frames one block holds
  uint32_t MaxBlockBytes = 0;   // the most bytes one block takes

  const WAVEFORMATEX& Head() const { return *reinterpret_cast<const WAVEFORMATEX*>(Record.data()); }
};

struct AcmTag {
  uint16_t FormatTag = 0;
  std::string Name;
  const char* Encoder = nullptr;      // libavcodec encoder; none for PCM
  const char* BlockOption = nullptr;  // encoder option that takes nBlockAlign
  std::vector<AcmFormat> Formats;
};

class AcmDriver {
 public:
  std::string ShortName, LongName, Copyright, Licensing, Features;
  uint32_t Support = 0;  // ACMDRIVERDETAILS_SUPPORTF_*
  uint32_t Version = 0;
  std::vector<AcmTag> Tags;

  bool IsConverter() const;
  // The size of the largest format record of all tags.
  uint32_t MaxFormatSize() const;
  // The listed codec format equal to `format`, or null (PCM destinations are not listed:
  // the converter makes any PCM it accepts).
  const AcmFormat* FindCodecFormat(const WAVEFORMATEX& format) const;
  const AcmTag* FindTag(uint16_t formatTag) const;
  // Whether a stream of this driver can turn `source` into `destination`; the format
  // records are read to their cbSize.
  bool CanConvert(const WAVEFORMATEX& source, const WAVEFORMATEX& destination) const;
  // Whether this driver produces the format (it is a conversion destination).
  bool Produces(const WAVEFORMATEX& format) const;
};

// PCM this manager reads and writes: 8, 16, 24 or 32 bits, mono or stereo, 1,000 to
// 384,000 Hz, with consistent block align and byte rate.
bool IsUsablePcm(const WAVEFORMATEX& format);

}  // namespace platform::acm

}  // namespace corvane
