/*
 * Files descriptors by track number into a table that TrackCount must size first; entries left
 * unfilled stay zeroed, so their number byte matches no track.
 */
#include "cdrom/cTOC.h"

#include "platform/Mmc.h"

namespace corvane {

namespace {

// 00:00:00 and 100:00:00 as block addresses: a disc filled to 99:59:74 has its lead-out at
// the second.
constexpr int32_t kFirstAddress = -150;
constexpr int32_t kLastAddress = 100 * 60 * 75 - 150;

}  // namespace

void cTOC::TrackCount(int32_t count) {
  tracks_.assign(count > 0 ? size_t(count) : 0, cTOCTrack{});
}

void cTOC::AddDescriptor(const uint8_t descriptor[8]) {
  int32_t number = descriptor[2] == mmc::kLeadOutTrack ? TrackCount() : descriptor[2];
  if (number >= 1 && number <= TrackCount()) tracks_[size_t(number - 1)].SetData(descriptor);
}

const cTOCTrack* cTOC::Track(int32_t NumTrack) const {
  if (NumTrack < 1 || NumTrack > TrackCount()) return nullptr;
  return &tracks_[size_t(NumTrack - 1)];
}

bool cTOC::HoldsTrack(int32_t NumTrack) const {
  // The strict upper bound keeps the lead-out's entry from counting as a track.
  return NumTrack >= 1 && NumTrack < TrackCount() && Track(NumTrack)->TrackNumber() == NumTrack;
}

bool cTOC::Plausible() const {
  if (TrackCount() < 2 || tracks_.back().TrackNumber() != 0xAA) return false;
  // One below the lowest address, so that a first track at -150 still passes.
  int32_t before = kFirstAddress - 1, held = 0;
  for (int32_t i = 1; i <= TrackCount(); ++i) {
    if (i < TrackCount() && !HoldsTrack(i)) continue;
    int32_t lba = Track(i)->StartLBA();
    if (lba <= before || lba > kLastAddress) return false;
    before = lba;
    ++held;
  }
  // The lead-out is one of the two, which leaves at least one track.
  return held >= 2;
}

}  // namespace corvane
