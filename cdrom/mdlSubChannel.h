// The Q sub-channel as drives hand it out: the formatted Q that READ CD puts behind a
// sector, and the catalogue number and ISRC replies of READ SUB-CHANNEL.
// Every reader checks lengths before it looks at a byte and takes nothing it cannot verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// Where a position frame says its block lies.
struct SubQ {
  uint8_t control = 0;
  uint8_t track = 0;     // 1 to 99; 0xAA in the lead-out
  uint8_t index = 0;     // 0 in a pregap
  int32_t absolute = 0;  // the block address
};

// A formatted Q (10 bytes, the check word, 4 more): true for a position frame whose check
// word holds (a drive may leave it zero) and whose numbers are decimal digits. Frames with
// the catalogue number or an ISRC in place of a position answer false.
bool ReadFormattedQ(const uint8_t* q, size_t size, SubQ& out);

// The 13 digits of a catalogue number reply; empty when the disc has none (no valid flag,
// not 13 digits, or all zeros).
std::string CatalogFromReply(const uint8_t* reply, size_t size);
// The 12 characters of an ISRC reply (5 letters or digits, then 7 digits); empty when the
// track has none or the reply holds no such text.
std::string IsrcFromReply(const uint8_t* reply, size_t size);

}  // namespace corvane
