/*
 * Turns raw Q sub-channel bytes from a drive into a checked position, catalogue number or ISRC.
 * ReadFormattedQ works on its own and writes its result only after the last check, so a false
 * answer leaves the caller's SubQ as it was. The two reply readers share ReplyData for the length
 * and format tests, then look at the valid flag and the characters, and answer an empty string on
 * refusal.
 */
#include "cdrom/mdlSubChannel.h"

#include <algorithm>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

namespace {

constexpr uint8_t kAdrPosition = 1;
constexpr size_t kQBytes = 10;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kCodeDataBytes = 20;  // catalogue number and ISRC formats
constexpr uint8_t kValid = 0x80;

// Each nibble must be 0 to 9: 0x59 passes, 0x5A does not. FromBcd relies on this test.
bool IsBcd(uint8_t b) {
  return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}
int FromBcd(uint8_t b) {
  return (b >> 4) * 10 + (b & 0x0F);
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsUpperOrDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z');
}

// The data of a reply of `format` that carries at least `bytes`; nullptr otherwise.
const uint8_t* ReplyData(const uint8_t* reply, size_t size, uint8_t format, size_t bytes) {
  if (!reply || size < kHeaderBytes + bytes) return nullptr;
  // The length the drive reports, big-endian, is held against the data alone, without the header.
  size_t length = size_t(reply[2] << 8 | reply[3]);
  if (length < bytes || reply[kHeaderBytes] != format) return nullptr;
  return reply + kHeaderBytes;
}

}  // namespace

bool ReadFormattedQ(const uint8_t* q, size_t size, SubQ& out) {
  if (!q || size < kQBytes + 2) return false;
  if ((q[0] & 0x0F) != kAdrPosition) return false;
  bool crcGiven = q[kQBytes] || q[kQBytes + 1];
  if (crcGiven && !platform::SubcodeCrcHolds(q, kQBytes)) return false;
  // 0xAA is no BCD number, so the lead-out must be exempt from the digit test.
  bool leadout = q[1] == mmc::kLeadOutTrack;
  if ((!leadout && !IsBcd(q[1])) || !std::all_of(q + 2, q + kQBytes, IsBcd)) return false;
  int seconds = FromBcd(q[8]), frames = FromBcd(q[9]);
  // Two BCD digits reach 99, so the ranges still need a test.
  if (seconds > 59 || frames >= kCdFramesPerSecond) return false;
  out.control = q[0] >> 4;
  out.track = leadout ? mmc::kLeadOutTrack : uint8_t(FromBcd(q[1]));
  out.index = uint8_t(FromBcd(q[2]));
  out.absolute = FramesOfMsf(FromBcd(q[7]), seconds, frames) - kCdLeadInFrames;
  return true;
}

std::string CatalogFromReply(const uint8_t* reply, size_t size) {
  const uint8_t* data = ReplyData(reply, size, mmc::kSubChannelCatalog, kCodeDataBytes);
  if (!data || !(data[4] & kValid)) return {};
  // The text has no terminator; 5 + 13 = 18 stays within the 20 bytes checked.
  std::string mcn(reinterpret_cast<const char*>(data + 5), 13);
  if (!std::all_of(mcn.begin(), mcn.end(), IsDigit) || mcn == std::string(13, '0')) return {};
  return mcn;
}

std::string IsrcFromReply(const uint8_t* reply, size_t size) {
  const uint8_t* data = ReplyData(reply, size, mmc::kSubChannelIsrc, kCodeDataBytes);
  if (!data || !(data[4] & kValid)) return {};
  std::string isrc(reinterpret_cast<const char*>(data + 5), 12);
  // Country and owner are letters or digits, year and serial digits.
  if (!std::all_of(isrc.begin(), isrc.begin() + 5, IsUpperOrDigit) ||
      !std::all_of(isrc.begin() + 5, isrc.end(), IsDigit) || isrc == std::string(12, '0'))
    return {};
  return isrc;
}

}  // namespace corvane
