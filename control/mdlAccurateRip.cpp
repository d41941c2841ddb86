/*
 * Turns a disc's table of contents into the IDs and file path AccurateRip knows it by, checks a
 * fetched database file against those IDs, and weighs a track's checksums against the records.
 * DiscID comes first; its result goes to Parse together with the fetched bytes, and the parsed
 * records go to Verdict. Nothing is kept between calls, and a file that fails a check is refused
 * whole by an exception.
 */
#include "control/mdlAccurateRip.h"

#include <algorithm>
#include <cstdio>

#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace mdlAccurateRip {

namespace {

// A record: track count (1 byte), the three IDs (4 bytes each), then 9 bytes a track:
// confidence (1), checksum (4), frame 450 checksum (4). Numbers are little-endian.
constexpr size_t kHeaderBytes = 13;
constexpr size_t kTrackBytes = 9;

// Adds the decimal digits, so 152 gives 1 + 5 + 2 = 8; zero and negative numbers give 0.
int32_t DigitSum(int32_t n) {
  int32_t sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

Error Damaged(const std::string& what) {
  return Error(ERR_ACCURATERIP_FILE, "The AccurateRip database file is damaged: " + what);
}

}  // namespace

// One track at block 0 with the lead-out at 15000 gives Id1 15000 (3a98), Id2 1 * 1 + 15000 * 2 =
// 30001 (7531), and FreedbId 0200c801: digit sum 2, 200 seconds, 1 track. The path starts with
// Id1's last three hex digits, lowest first: /8/9/a/.
AccurateRipDiscID DiscID(const std::vector<int32_t>& starts, int32_t leadout) {
  AccurateRipDiscID id;
  id.TrackCount = int32_t(starts.size());
  int32_t digits = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    id.Id1 += uint32_t(starts[i]);
    // A track at block 0 counts as 1 here, or it would add nothing to the weighted sum.
    id.Id2 += uint32_t(starts[i] > 0 ? starts[i] : 1) * uint32_t(i + 1);
    digits += DigitSum((starts[i] + kCdLeadInFrames) / kCdFramesPerSecond);
  }
  id.Id1 += uint32_t(leadout);
  id.Id2 += uint32_t(leadout) * uint32_t(starts.size() + 1);
  int32_t first = starts.empty() ? 0 : (starts[0] + kCdLeadInFrames) / kCdFramesPerSecond;
  // Both ends are cut to whole seconds before the subtraction, so subtracting the blocks first
  // could give another length.
  int32_t length = (leadout + kCdLeadInFrames) / kCdFramesPerSecond - first;
  id.FreedbId = uint32_t(digits % 255) << 24 | uint32_t(length) << 8 | uint32_t(starts.size());
  char path[96];
  std::snprintf(path, sizeof path, "/%x/%x/%x/dBAR-%03d-%s-%s-%s.bin", id.Id1 & 0xF,
                (id.Id1 >> 4) & 0xF, (id.Id1 >> 8) & 0xF, id.TrackCount, Hex8(id.Id1).c_str(),
                Hex8(id.Id2).c_str(), Hex8(id.FreedbId).c_str());
  id.Path = path;
  return id;
}

AccurateRipDiscID DiscID(const cTOC& toc) {
  std::vector<int32_t> starts;
  // The table's last entry stands for the lead-out, so the loop stops before it and the entry's
  // start is passed as the lead-out below.
  for (int32_t i = 1; i < toc.TrackCount(); ++i)
    if (toc.HoldsTrack(i)) starts.push_back(toc.Track(i)->StartLBA());
  return DiscID(starts, toc.TrackCount() > 0 ? toc.Track(toc.TrackCount())->StartLBA() : 0);
}

Place PlaceOf(const cTOC& toc, int32_t track) {
  // 0 means none found yet. A data track can be the first track but never the last audio one.
  int32_t first = 0, lastAudio = 0;
  for (int32_t i = 1; i < toc.TrackCount(); ++i) {
    if (!toc.HoldsTrack(i)) continue;
    if (first == 0) first = i;
    if (toc.Track(i)->IsAudio()) lastAudio = i;
  }
  return {track == first, track == lastAudio};
}

std::vector<AccurateRipPressing> Parse(const uint8_t* data, size_t size,
                                       const AccurateRipDiscID& disc) {
  if (size > cAccurateRip::kMaxFileBytes)
    throw Error(ERR_ACCURATERIP_TOO_LARGE, "The AccurateRip database file is too large (over " +
                                               std::to_string(cAccurateRip::kMaxFileBytes) +
                                               " bytes)");
  std::vector<AccurateRipPressing> pressings;
  size_t at = 0;
  // Each record is checked to fit before it is stepped over, so `at` never passes `size` and the
  // subtractions cannot wrap. No bytes at all give an empty list.
  while (at < size) {
    const std::string which = "record " + std::to_string(pressings.size() + 1);
    if (size - at < kHeaderBytes)
      throw Damaged(which + " is cut short after " + std::to_string(size - at) + " bytes");
    AccurateRipPressing p;
    p.TrackCount = data[at];
    p.Id1 = Little32(data + at + 1);
    p.Id2 = Little32(data + at + 5);
    p.FreedbId = Little32(data + at + 9);
    // Whatever else came back (an error page, another disc's file) is no record of this disc.
    if (p.TrackCount != disc.TrackCount || p.Id1 != disc.Id1 || p.Id2 != disc.Id2 ||
        p.FreedbId != disc.FreedbId)
      throw Damaged(which + " is not of this disc (" + std::to_string(p.TrackCount) +
                    " tracks, IDs " + Hex8(p.Id1) + " " + Hex8(p.Id2) + " " + Hex8(p.FreedbId) +
                    "; the disc has " + std::to_string(disc.TrackCount) + " tracks, IDs " +
                    Hex8(disc.Id1) + " " + Hex8(disc.Id2) + " " + Hex8(disc.FreedbId) + ")");
    // Reached only when the disc itself has no tracks, since the counts matched above.
    if (p.TrackCount == 0) throw Damaged(which + " holds no tracks");
    // Twelve tracks need 13 + 9 * 12 = 121 bytes.
    size_t need = kHeaderBytes + kTrackBytes * size_t(p.TrackCount);
    if (size - at < need)
      throw Damaged(which + " is cut short: " + std::to_string(need) + " bytes are needed, " +
                    std::to_string(size - at) + " are there");
    for (int32_t t = 0; t < p.TrackCount; ++t) {
      const uint8_t* e = data + at + kHeaderBytes + kTrackBytes * size_t(t);
      p.Tracks.push_back({e[0], Little32(e + 1), Little32(e + 5)});
    }
    pressings.push_back(std::move(p));
    at += need;
  }
  return pressings;
}

AccurateRipVerdict Verdict(const std::vector<AccurateRipPressing>& pressings, int32_t track,
                           uint32_t v1, uint32_t v2) {
  AccurateRipVerdict v;
  for (size_t i = 0; i < pressings.size(); ++i) {
    const auto& tracks = pressings[i].Tracks;
    // A record without this track adds nothing, but it still keeps the list from being empty, so
    // the result is then a mismatch and not an absence.
    if (track < 1 || size_t(track) > tracks.size()) continue;
    const AccurateRipTrackEntry& e = tracks[size_t(track - 1)];
    v.TotalConfidence += e.Confidence;
    bool one = e.Checksum == v1, two = e.Checksum == v2;
    if (one) v.ConfidenceV1 += e.Confidence;
    if (two) v.ConfidenceV2 += e.Confidence;
    if ((one || two) && v.Pressing < 0) v.Pressing = int32_t(i);
  }
  // The larger count, not the sum, since equal v1 and v2 would count one entry twice. Confidences
  // of 5 on v1, 3 on v2 and 2 on neither give 5 out of a total of 10.
  v.Confidence = std::max(v.ConfidenceV1, v.ConfidenceV2);
  v.Result = pressings.empty() ? ACCURATERIP_NOT_IN_DATABASE
             : v.Pressing >= 0 ? ACCURATERIP_ACCURATE
                               : ACCURATERIP_MISMATCH;
  return v;
}

}  // namespace mdlAccurateRip

}  // namespace corvane
