/*
 * Keeps the descriptor's bytes as they came and joins bytes 4 to 7, high byte first, on request.
 */
#include "cdrom/cTOCTrack.h"

#include <algorithm>

namespace corvane {

void cTOCTrack::SetData(const uint8_t descriptor[8]) {
  std::copy(descriptor, descriptor + 8, data_.begin());
}

int32_t cTOCTrack::StartLBA() const {
  uint32_t v =
      ShiftLeft(data_[4], 24) | ShiftLeft(data_[5], 16) | ShiftLeft(data_[6], 8) | data_[7];
  // The sign matters before block 0: 0xFFFFFF6A gives -150.
  return int32_t(v);
}

}  // namespace corvane
