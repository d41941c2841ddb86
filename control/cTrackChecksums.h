// The checksums of a rip's audio, taken block by block as the rip hands the PCM on: CRC-32,
// CRC-32 without the silent samples, and the AccurateRip sums, which need to know where in
// the track each sample lies and whether the track is the disc's first or last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "corvane/SecureRip.h"

namespace corvane {

class cTrackChecksums {
 public:
  // The samples of a track this long (stereo samples) follow from its first one on;
  // `first` / `last`: it is the disc's first / last audio track.
  void Start(int32_t track, int64_t trackSamples, bool first, bool last);
  // The next bytes of the track, in pieces of any size.
  void Add(const uint8_t* pcm, size_t bytes);
  // What was added so far. The AccurateRip values are filled in only when exactly the
  // whole track was added.
  TrackChecksums Result() const;

  // The AccurateRip sums of `count` samples (32-bit little-endian words) whose first has
  // the multiplier `multiplier`, added to `lo` (the low halves of the products) and `hi`
  // (the high halves). Whether any of the samples holds a 16-bit word of value 0, where the
  // way taken looks at that on the side; nothing where it does not.
  static std::optional<bool> AddProducts(const uint8_t* samples, size_t count, uint32_t multiplier,
                                         uint32_t& lo, uint32_t& hi);

 private:
  // `crc`, when there is one: the CRC of these samples alone, already taken.
  void AddSamples(const uint8_t* samples, size_t count, const uint32_t* crc);
  // `silent`: whether the samples hold silence, when that is known already.
  void AddWithoutSilence(const uint8_t* samples, size_t count, const uint32_t* crc,
                         std::optional<bool> silent);
  // The CRC shift over `bytes`, kept for the length the pieces usually have.
  uint32_t ShiftOf(size_t bytes);

  int32_t track_ = 0;
  int64_t trackSamples_ = 0;
  int64_t countedFrom_ = 1;  // the first and last multipliers the AccurateRip sums take
  int64_t countedTo_ = 0;
  int64_t bytes_ = 0;
  int64_t samples_ = 0;  // whole samples summed
  uint32_t crc_ = 0;
  uint32_t crcNoSilence_ = 0;
  uint32_t lo_ = 0, hi_ = 0;
  uint32_t frame450_ = 0;
  size_t shiftBytes_ = 0;
  uint32_t shift_ = 1u << 31;  // no shift
  // A sample split between two pieces.
  uint8_t partial_[4] = {};
  size_t partialBytes_ = 0;
};

}  // namespace corvane
