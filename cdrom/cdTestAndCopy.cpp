/*
 * Fetched serves both passes: until StartCopy it files each sector's CRC through Remember,
 * afterwards it looks the CRC up through Tested and passes mismatches to Reread. The CRCs lie in
 * crcs_ at block minus base_, with tested_ as a parallel vector that must keep the same size.
 * Counts and unresolved blocks add up in outcome_ over all calls.
 */
#include "cdrom/cdTestAndCopy.h"

#include <algorithm>
#include <cstring>

#include "cdrom/mdlCrc32.h"

namespace corvane {

namespace {

uint32_t SectorCrc(const uint8_t* sector) {
  return mdlCrc32::Update(0, sector, kCdSectorBytes);
}

}  // namespace

cdTestAndCopy::cdTestAndCopy(int32_t retries) : retries_(std::max(retries, 0)) {}

void cdTestAndCopy::Remember(int32_t lba, uint32_t crc) {
  if (crcs_.empty()) base_ = lba;
  if (lba < base_) {
    // Fetched before the first one: room in front.
    size_t more = size_t(base_ - lba);
    // With base_ 100, block 98 puts two untested entries in front and base_ becomes 98, so old
    // entries keep their blocks.
    crcs_.insert(crcs_.begin(), more, 0);
    tested_.insert(tested_.begin(), more, false);
    base_ = lba;
  }
  size_t at = size_t(lba - base_);
  if (at >= crcs_.size()) {
    crcs_.resize(at + 1, 0);
    tested_.resize(at + 1, false);
  }
  crcs_[at] = crc;
  tested_[at] = true;
}

bool cdTestAndCopy::Tested(int32_t lba, uint32_t& crc) const {
  if (lba < base_ || size_t(lba - base_) >= crcs_.size() || !tested_[size_t(lba - base_)])
    return false;
  crc = crcs_[size_t(lba - base_)];
  return true;
}

void cdTestAndCopy::Fetched(int32_t lba, uint8_t* data, int32_t count, const Reader& reread) {
  std::vector<int32_t> pending;             // sectors of this fetch still in doubt
  std::vector<std::vector<uint32_t>> seen;  // and the CRCs their reads gave so far
  for (int32_t k = 0; k < count; ++k) {
    // A sector the test did not fetch has nothing to be compared with and passes unchanged.
    uint32_t crc = SectorCrc(data + size_t(k) * kCdSectorBytes), test = 0;
    if (!copying_) {
      Remember(lba + k, crc);
    } else if (Tested(lba + k, test) && test != crc) {
      pending.push_back(k);
      // Both CRCs count as earlier reads, so a reread that matches either the test or the copy
      // settles the sector.
      seen.push_back({test, crc});
    }
  }
  outcome_.differed += int32_t(pending.size());
  if (!pending.empty()) Reread(lba, data, std::move(pending), std::move(seen), reread);
}

void cdTestAndCopy::Reread(int32_t lba, uint8_t* data, std::vector<int32_t> pending,
                           std::vector<std::vector<uint32_t>> seen, const Reader& reread) {
  for (int32_t attempt = 0; attempt < retries_ && !pending.empty(); ++attempt) {
    // One command for the range from the first to the last sector in doubt.
    int32_t first = pending.front(), count = pending.back() - first + 1;
    scratch_.resize(size_t(count) * kCdSectorBytes);
    // Pending is ascending; offsets 3 and 7 make a range of five, and the three sectors between
    // them count as rereads too.
    outcome_.rereads += count;
    // A failed read uses up an attempt and leaves data as it was.
    if (!reread(lba + first, count, scratch_.data())) continue;
    std::vector<int32_t> still;
    std::vector<std::vector<uint32_t>> stillSeen;
    for (size_t i = 0; i < pending.size(); ++i) {
      const uint8_t* got = scratch_.data() + size_t(pending[i] - first) * kCdSectorBytes;
      // Copied before the comparison, so an unresolved sector ends up holding its latest
      // successful read.
      std::memcpy(data + size_t(pending[i]) * kCdSectorBytes, got, kCdSectorBytes);
      uint32_t crc = SectorCrc(got);
      // Agrees with an earlier read of the same sector: that is the sector.
      if (std::find(seen[i].begin(), seen[i].end(), crc) != seen[i].end()) continue;
      seen[i].push_back(crc);
      still.push_back(pending[i]);
      stillSeen.push_back(std::move(seen[i]));
    }
    pending = std::move(still);
    seen = std::move(stillSeen);
  }
  for (int32_t k : pending) outcome_.unresolved.push_back(lba + k);
}

}  // namespace corvane
