// Test and copy, sector by sector: the first read of a track (the test) leaves the CRC of
// every sector it fetched; the second (the copy) is compared with it as it is fetched, and
// the sectors that differ are read again, as one range each time, until two reads of each
// agree or the retries are spent. What the copy hands on is then the agreed data.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "corvane/CdAudio.h"

namespace corvane {

class cdTestAndCopy {
 public:
  // Reads `count` sectors from block `lba` into `into`; false when the drive failed.
  using Reader = std::function<bool(int32_t lba, int32_t count, uint8_t* into)>;

  struct Outcome {
    int32_t differed = 0;             // sectors whose copy differed from their test
    int32_t rereads = 0;              // sectors read again
    std::vector<int32_t> unresolved;  // blocks no two reads of which agreed, in order
  };

  // Each differing range is read again at most `retries` times.
  explicit cdTestAndCopy(int32_t retries);

  // The test read is over: the sectors fetched from now on are the copy.
  void StartCopy() { copying_ = true; }
  // `count` sectors from block `lba`, as just fetched into `data`. During the copy, sectors
  // that differ from their test are read again with `reread` and replaced in `data`.
  void Fetched(int32_t lba, uint8_t* data, int32_t count, const Reader& reread);
  const Outcome& Result() const { return outcome_; }

 private:
  void Remember(int32_t lba, uint32_t crc);
  // The test's CRC of block `lba`; false when the test did not fetch it.
  bool Tested(int32_t lba, uint32_t& crc) const;
  void Reread(int32_t lba, uint8_t* data, std::vector<int32_t> pending,
              std::vector<std::vector<uint32_t>> seen, const Reader& reread);

  int32_t retries_;
  bool copying_ = false;
  // The test's CRCs of blocks base_, base_ + 1, ...; tested_ says which were fetched.
  int32_t base_ = 0;
  std::vector<uint32_t> crcs_;
  std::vector<bool> tested_;
  Outcome outcome_;
  std::vector<uint8_t> scratch_;
};

}  // namespace corvane
