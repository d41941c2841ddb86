// The CRC-32 of zip, PNG and zlib (polynomial 0x04C11DB7 reflected, all bits inverted before
// and after): the value `crc32` prints for a file. Rips compute it over every byte they read,
// so it runs on the processor's carry-less multiply where there is one (about twenty times
// the speed of a table).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

namespace mdlCrc32 {

// Continues `crc` (0 to start) over `count` bytes: Update(Update(0, a), b) is the CRC of a
// followed by b. Takes the fastest way the processor offers.
uint32_t Update(uint32_t crc, const uint8_t* data, size_t count);

// The ways there are: a table, folding by 128-bit carry-less multiplies, folding by 512-bit
// ones. The table judges the others.
enum class Way { Table, Folding, WideFolding };
bool Offered(Way way);
// Update by that way alone; by table where the processor does not offer it.
uint32_t UpdateBy(Way way, uint32_t crc, const uint8_t* data, size_t count);

// The CRC of a followed by b from the CRCs of the two: Combine(Update(0, a), Update(0, b),
// Shift(size of b)). The shift depends on the length alone, so callers keep it for lengths
// that repeat.
uint32_t Shift(size_t bytes);
uint32_t Combine(uint32_t crcA, uint32_t crcB, uint32_t shift);

}  // namespace mdlCrc32

}  // namespace corvane
