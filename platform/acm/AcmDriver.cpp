/*
 * Decides which conversions a driver makes by comparing format records. CanConvert wants a source
 * that passes IsUsablePcm; a PCM destination is left to the converter, and a codec destination
 * must equal a listed record. Produces goes by the format tag alone, whatever the rate or size.
 */
#include "platform/acm/AcmDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/Acm.h"

namespace corvane {

namespace platform::acm {

bool IsUsablePcm(const WAVEFORMATEX& f) {
  static constexpr uint16_t kBits[] = {8, 16, 24, 32};
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (std::find(std::begin(kBits), std::end(kBits), f.wBitsPerSample) == std::end(kBits))
    return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 384000) return false;
  uint32_t align = uint32_t(f.nChannels) * f.wBitsPerSample / 8;
  // 16-bit stereo at 44,100 Hz needs a block align of 4 and a byte rate of 176,400.
  return f.nBlockAlign == align && f.nAvgBytesPerSec == align * f.nSamplesPerSec;
}

bool AcmDriver::IsConverter() const {
  return Support & ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
}

uint32_t AcmDriver::MaxFormatSize() const {
  uint32_t largest = 0;
  for (const AcmTag& tag : Tags)
    for (const AcmFormat& format : tag.Formats)
      largest = std::max(largest, uint32_t(format.Record.size()));
  return largest;
}

const AcmTag* AcmDriver::FindTag(uint16_t formatTag) const {
  for (const AcmTag& tag : Tags)
    if (tag.FormatTag == formatTag) return &tag;
  return nullptr;
}

const AcmFormat* AcmDriver::FindCodecFormat(const WAVEFORMATEX& format) const {
  const AcmTag* tag = FindTag(format.wFormatTag);
  if (!tag || !tag->Encoder) return nullptr;
  // The caller's record must really have cbSize bytes behind its head. The match is byte for byte,
  // so a listed rate and channel count with a different nAvgBytesPerSec is not found.
  size_t size = sizeof(WAVEFORMATEX) + format.cbSize;
  for (const AcmFormat& f : tag->Formats)
    if (f.Record.size() == size && std::memcmp(f.Record.data(), &format, size) == 0) return &f;
  return nullptr;
}

bool AcmDriver::CanConvert(const WAVEFORMATEX& source, const WAVEFORMATEX& destination) const {
  if (!IsUsablePcm(source)) return false;
  if (destination.wFormatTag == WAVE_FORMAT_PCM) return IsConverter() && IsUsablePcm(destination);
  return FindCodecFormat(destination) != nullptr;
}

bool AcmDriver::Produces(const WAVEFORMATEX& format) const {
  if (format.wFormatTag == WAVE_FORMAT_PCM) return IsConverter();
  const AcmTag* tag = FindTag(format.wFormatTag);
  return tag && tag->Encoder;
}

}  // namespace platform::acm

}  // namespace corvane
