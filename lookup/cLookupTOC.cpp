#include "lookup/cLookupTOC.h"

#include <algorithm>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"

namespace corvane {

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kDescriptorBytes = 8;
constexpr size_t kMaxTracks = 99;

}  // namespace

cLookupTOC cLookupTOC::Read(const std::string& DriveID, bool waitReady) {
  if (waitReady && !TestUnitReadyRetry(DriveID)) return {};
  uint8_t reply[kTOCReplyBytes] = {};
  // Whatever a failed command left in the buffer describes no disc.
  if (!ReadTOC(DriveID, mmc::kTocFormatToc, true, 0, reply, sizeof reply)) return {};
  return FromReply(reply, sizeof reply);
}

cLookupTOC cLookupTOC::FromReply(const uint8_t* reply, size_t size) {
  cLookupTOC toc;
  size = std::min(size, toc.reply_.size());
  if (size < kHeaderBytes) return toc;
  // The data length counts the bytes after its own two.
  size_t sent = std::min<size_t>(size, 2 + (size_t(reply[0]) << 8 | reply[1]));
  size_t last = reply[3];
  if (last < 1 || last > kMaxTracks) return toc;
  // Descriptors 0 to last - 1 are the tracks, descriptor `last` the lead-out.
  if (kHeaderBytes + (last + 1) * kDescriptorBytes > sent) return toc;
  std::copy(reply, reply + sent, toc.reply_.begin());
  toc.tracks_ = uint8_t(last);
  return toc;
}

std::string cLookupTOC::DiscID() const {
  if (tracks_ == 0) return "00000000";
  return DiscIDFromReply(reply_.data(), reply_.size());
}

int32_t cLookupTOC::Frames(size_t i) const {
  const uint8_t* d = reply_.data() + kHeaderBytes + kDescriptorBytes * i;
  return FramesOfMsf(d[5], d[6], d[7]);
}

std::string cLookupTOC::QueryArguments() const {
  if (tracks_ == 0) return {};
  std::string text = DiscID();
  text.append(" ").append(std::to_string(tracks_));
  for (size_t i = 0; i < tracks_; ++i) text.append(" ").append(std::to_string(Frames(i)));
  // Rounded to the nearest second; 75 being odd, no offset lies half-way.
  int32_t length = (2 * Frames(tracks_) + kCdFramesPerSecond) / (2 * kCdFramesPerSecond);
  return text.append(" ").append(std::to_string(length));
}

}  // namespace corvane
