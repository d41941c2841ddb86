// Sense key, additional sense code and qualifier of a CHECK CONDITION answer, and the ones
// an optical drive gives for the conditions the virtual drive can be put into.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform {

struct SenseCode {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool operator==(const SenseCode&) const = default;
};

constexpr SenseCode kNoMediumTrayOpen{0x02, 0x3A, 0x02};
constexpr SenseCode kNotReady{0x02, 0x04, 0x00};
constexpr SenseCode kBecomingReady{0x02, 0x04, 0x01};
constexpr SenseCode kUnrecoveredReadError{0x03, 0x11, 0x00};
constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
constexpr SenseCode kBlockOutOfRange{0x05, 0x21, 0x00};
constexpr SenseCode kInvalidFieldInCdb{0x05, 0x24, 0x00};
constexpr SenseCode kSavingNotSupported{0x05, 0x39, 0x00};
constexpr SenseCode kRemovalPrevented{0x05, 0x53, 0x02};
constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
constexpr SenseCode kMediumChanged{0x06, 0x28, 0x00};

// SCSI status bytes.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

}  // namespace platform

}  // namespace corvane
