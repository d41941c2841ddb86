#include "platform/devices/SubChannelQ.h"

#include "corvane/CdAudio.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

namespace platform {
namespace {

constexpr uint8_t kAdrPosition = 1, kAdrCatalog = 2, kAdrIsrc = 3;

uint8_t Bcd(int value) {
  return uint8_t(value / 10 << 4 | value % 10);
}

// Frames as minutes, seconds and frames, each in BCD.
void PutMsf(uint8_t* p, int32_t frames) {
  CdMsf at = MsfOfFrames(frames);
  p[0] = Bcd(at.minutes);
  p[1] = Bcd(at.seconds);
  p[2] = Bcd(at.frames);
}

// A character of an ISRC in the six bits the sub-channel gives it: its code less 0x30.
uint8_t IsrcCode(char c) {
  return uint8_t(c - 0x30) & 0x3F;
}

}  // namespace

QPosition PositionOf(const CueSheet& sheet, int32_t lba) {
  const CueSheet::Track& t = sheet.TrackOf(lba);
  return {t.control, t.number, CueSheet::IndexOf(t, lba), lba - t.start};
}

std::array<uint8_t, 12> QFrame(const CueSheet& sheet, int32_t lba) {
  std::array<uint8_t, 12> q{};
  const CueSheet::Track& t = sheet.TrackOf(lba);
  QPosition where = PositionOf(sheet, lba);
  int32_t phase = lba % 100;
  if (!sheet.Catalog().empty() && phase == kCatalogFramePhase) {
    q[0] = uint8_t(t.control << 4 | kAdrCatalog);
    const std::string& mcn = sheet.Catalog();
    for (size_t i = 0; i < mcn.size(); ++i)
      q[1 + i / 2] |= uint8_t((mcn[i] - '0') << (i % 2 ? 0 : 4));
    q[9] = Bcd(MsfOfLba(lba).frames);
  } else if (!t.isrc.empty() && where.index >= 1 && phase == kIsrcFramePhase) {
    q[0] = uint8_t(t.control << 4 | kAdrIsrc);
    // Five characters of six bits, two zero bits, seven digits of four, four zero bits.
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = bits << 6 | IsrcCode(t.isrc[size_t(i)]);
    bits <<= 2;
    for (int i = 5; i < 12; ++i) bits = bits << 4 | uint64_t(t.isrc[size_t(i)] - '0');
    bits <<= 4;
    for (int i = 0; i < 8; ++i) q[size_t(1 + i)] = uint8_t(bits >> (56 - 8 * i));
    q[9] = Bcd(MsfOfLba(lba).frames);
  } else {
    q[0] = uint8_t(t.control << 4 | kAdrPosition);
    q[1] = Bcd(t.number);
    q[2] = Bcd(where.index);
    // In the pregap the time counts down to zero at its last block.
    PutMsf(q.data() + 3, where.relative < 0 ? -where.relative - 1 : where.relative);
    PutMsf(q.data() + 7, lba + kCdLeadInFrames);
  }
  uint16_t crc = SubcodeCrc(q.data(), 10);
  q[10] = uint8_t(crc >> 8);
  q[11] = uint8_t(crc);
  return q;
}

}  // namespace platform

}  // namespace corvane
