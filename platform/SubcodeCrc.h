// The check word of a Q sub-channel frame and of a CD-Text pack: CRC-16 with the CCITT
// polynomial x^16 + x^12 + x^5 + 1 from 0, stored inverted, high byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

namespace platform {

// The word as the disc stores it behind `bytes`: the CRC already inverted.
uint16_t SubcodeCrc(const uint8_t* bytes, size_t count);

// Whether the two bytes behind `count` bytes at `bytes` are their stored word.
bool SubcodeCrcHolds(const uint8_t* bytes, size_t count);

}  // namespace platform

}  // namespace corvane
