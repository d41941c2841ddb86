/*
 * Builds a 256-entry CRC table at compile time, then runs a frame through it one byte at a time
 * and compares the inverted result with the word stored behind the frame.
 */
#include "platform/SubcodeCrc.h"

#include <array>

namespace corvane {

namespace platform {
namespace {

constexpr uint16_t kPolynomial = 0x1021;

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint16_t crc = uint16_t(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ kPolynomial : crc << 1);
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t SubcodeCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i)
    crc = uint16_t(crc << 8 ^ kTable[(crc >> 8 ^ bytes[i]) & 0xFF]);
  // With `count` 0 this gives 0xFFFF, the inverse of the start value.
  return uint16_t(~crc);
}

// Reads `count` + 2 bytes, so the buffer must reach past `count`.
bool SubcodeCrcHolds(const uint8_t* bytes, size_t count) {
  uint16_t stored = uint16_t(bytes[count] << 8 | bytes[count + 1]);
  return SubcodeCrc(bytes, count) == stored;
}

}  // namespace platform

}  // namespace corvane
