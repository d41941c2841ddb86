/*
 * Builds disc image contents in memory: a byte pattern for raw sectors, and that pattern behind a
 * 44-byte WAVE header. The header goes out field by field, low byte first, so the order of the
 * calls is the file layout.
 */
#include "support/DiscFiles.h"

#include <string>

#include "corvane/CdAudio.h"

namespace corvane {

namespace fuzz {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

}  // namespace

// Values wrap modulo 256. With seed 3, sector 0 starts with 3 and sector 1 with 122 (3 + 7 + 2352
// * 13).
std::vector<uint8_t> PatternSectors(int32_t sectors, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(sectors) * kCdSectorBytes);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(seed + i / kCdSectorBytes * 7 + i * 13);
  return bytes;
}

std::vector<uint8_t> CdWave(int32_t sectors, uint8_t seed) {
  std::vector<uint8_t> data = PatternSectors(sectors, seed);
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  // Counts what follows this field: 36 header bytes and the data, so 2,388 for one sector.
  Put32(out, uint32_t(36 + data.size()));
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 2);
  Put32(out, 44100);
  Put32(out, 44100 * 4);
  Put16(out, 4);
  Put16(out, 16);
  PutId(out, "data");
  Put32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace fuzz

}  // namespace corvane
