// The CRC-32 (IEEE 802.3, reflected, as zlib computes it) that every frame carries over
// the PCM it holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

namespace platform::mac {

// Continues `crc` (0 to start) over `count` bytes.
uint32_t Crc32(const uint8_t* data, size_t count, uint32_t crc = 0);

}  // namespace platform::mac

}  // namespace corvane
