#include "cdrom/cTOC.h"

#include "platform/Mmc.h"

namespace corvane {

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
  return NumTrack >= 1 && NumTrack < TrackCount() && Track(NumTrack)->TrackNumber() == NumTrack;
}

}  // namespace corvane
