// The disc ID and the table of tracks of generated discs, through both access paths, judged
// by libdiscid, an independent implementation of the CDDB disc ID.
#include <discid/discid.h>
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "drivectl/mdlMMC.h"
#include "fixtures/TocDisc.h"

namespace corvane {

using testutil::TocDisc;
using testutil::TocTrack;

namespace {

// libdiscid's freedb ID of the same table of contents, in upper case.
std::string LibdiscidId(const TocDisc& disc) {
  // libdiscid reads slot 0 as the lead-out and slots 1 to 99 as the track starts, so the array
  // holds 100 entries. Offsets count from 00:00:00, hence the 150 frames added: the two-track
  // example gives 27000, 150, 13500.
  int offsets[100] = {};
  offsets[0] = disc.Leadout() + 150;
  const auto& tracks = disc.Tracks();
  for (size_t i = 0; i < tracks.size(); ++i) offsets[i + 1] = tracks[i].start + 150;
  DiscId* d = discid_new();
  std::string id;
  // A table libdiscid refuses leaves id empty, which the length check in the test catches. The
  // returned text belongs to the handle, so it is copied before discid_free.
  if (discid_put(d, 1, int(tracks.size()), offsets)) id = discid_get_freedb_id(d);
  discid_free(d);
  for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

// A table in one line, to compare the paths and to show a difference.
std::string Describe(const TOCTable& t) {
  std::ostringstream out;
  // The byte fields are widened to int, or the stream would write them as characters.
  out << int(t.TrackCount) << ":";
  for (size_t i = 0; i < t.TrackCount; ++i) {
    const TOCEntry& e = t.Entries[i];
    out << " " << int(e.TrackNumber) << (e.IsAudio ? "a" : "d") << int(e.StartM) << "."
        << int(e.StartS) << "." << int(e.StartF) << "=" << e.StartLBA << "-" << int(e.EndM) << "."
        << int(e.EndS) << "." << int(e.EndF) << "=" << e.EndLBA;
  }
  return out.str();
}

// The table the disc must give.
std::string Expected(const TocDisc& disc) {
  TOCTable t;
  const auto& tracks = disc.Tracks();
  t.TrackCount = uint8_t(tracks.size());
  // Frames count from two seconds before block 0, at 75 to the second and 4500 to the minute:
  // block 13350 becomes frame 13500, or 3:00:00.
  auto msf = [](int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f) {
    int32_t frames = lba + 150;
    m = uint8_t(frames / 4500);
    s = uint8_t(frames / 75 % 60);
    f = uint8_t(frames % 75);
  };
  for (size_t i = 0; i < tracks.size(); ++i) {
    TOCEntry& e = t.Entries[i];
    e.TrackNumber = uint8_t(i + 1);
    e.IsAudio = !tracks[i].data;
    e.StartLBA = tracks[i].start;
    // The end is exclusive: it equals the next track's start, or the lead-out for the last track.
    e.EndLBA = i + 1 < tracks.size() ? tracks[i + 1].start : disc.Leadout();
    msf(e.StartLBA, e.StartM, e.StartS, e.StartF);
    msf(e.EndLBA, e.EndM, e.EndS, e.EndF);
  }
  return Describe(t);
}

struct Layout {
  const char* name;
  std::vector<TocTrack> tracks;
  int32_t leadout;
};

std::vector<Layout> Layouts() {
  std::vector<Layout> layouts = {
      {"the two-track example", {{0}, {13350}}, 26850},
      {"one track", {{0}}, 187},
      {"one long track", {{0}}, 335000},
      {"data track first", {{0, true}, {11250}, {40001}}, 61234},
      {"data track last", {{0}, {22222}, {60000, true}}, 90017},
      {"first track after a hidden one", {{183}, {7500}, {15074}}, 22500},
      {"odd lengths", {{0}, {4501}, {9013}, {20999}, {21000}, {33337}, {100001}}, 242999},
      // Addresses from 90:00:00 on name the lead-in; libdiscid takes discs up to there.
      {"a disc of nearly 90 minutes", {{0}, {225000}, {404000}}, 404849},
  };
  Layout many{"ninety-nine tracks", {}, 0};
  int32_t at = 0;
  for (int i = 0; i < 99; ++i) {
    // Only track 99 is data. Each start is the sum of the lengths before it, and the sum after the
    // last track, 252807, is the lead-out.
    many.tracks.push_back({at, i == 98});
    at += 800 + 23 * i + (i % 7) * 211;  // 10 to 57 seconds, frames all over
  }
  many.leadout = at;
  layouts.push_back(many);
  return layouts;
}

struct PathResult {
  std::string id;
  std::string table;
};

PathResult ThroughPath(char letter, bool aspi) {
  cCDROM::Create();
  clsManager manager;
  PathResult result;
  // The checks here are EXPECT, so that a failure still reaches Goodbye and Release, and the next
  // path starts with a new shared transport.
  EXPECT_TRUE(manager.Init(aspi));
  EXPECT_EQ(cCDROM::Shared()->ASPIChosen(), aspi);
  std::string id = manager.DrvChr2DrvID(std::string(1, letter) + ":\\");
  // An ASPI ID is two bytes, adapter and target; a pass-through ID is the drive letter alone.
  EXPECT_EQ(id.size(), aspi ? 2u : 1u);
  result.id = CalcDiscID(id);
  result.table = Describe(ReadTOCTable(id));
  manager.Goodbye();
  cCDROM::Release();
  return result;
}

}  // namespace

TEST(DiscId, BothPathsGiveLibdiscidsIdAndTheDiscsTable) {
  for (const Layout& layout : Layouts()) {
    TocDisc disc(layout.tracks, layout.leadout);
    std::string expectedId = LibdiscidId(disc);
    // Without a reference ID the comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(expectedId.size(), 8u) << layout.name;
    PathResult passThrough = ThroughPath(disc.Letter(), false);
    PathResult aspi = ThroughPath(disc.Letter(), true);
    EXPECT_EQ(passThrough.id, expectedId) << layout.name;
    EXPECT_EQ(aspi.id, expectedId) << layout.name;
    EXPECT_EQ(passThrough.table, Expected(disc)) << layout.name;
    EXPECT_EQ(aspi.table, passThrough.table) << layout.name;
  }
}

TEST(DiscId, TheExampleDisc) {
  TocDisc disc({{0}, {13350}}, 26850);
  // Worked by hand: the tracks start at seconds 2 and 180, whose digits add up to 2 + 9 = 11 (0B).
  // From second 2 to the lead-out at 360 are 358 seconds (0166), and there are 2 tracks (02).
  EXPECT_EQ(ThroughPath(disc.Letter(), false).id, "0B016602");
  EXPECT_EQ(ThroughPath(disc.Letter(), true).id, "0B016602");
}

}  // namespace corvane
