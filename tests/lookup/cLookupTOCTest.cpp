// The table of contents a lookup works from: the disc ID and the query command, judged by
// libdiscid (an independent implementation of the CDDB disc ID), and the replies that
// must count as an empty drive.
#include <discid/discid.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "fixtures/TocDisc.h"
#include "lookup/cLookupTOC.h"

namespace corvane {

namespace {

using testutil::TocDisc;
using testutil::TocTrack;

// A READ TOC reply in MSF form: tracks starting at these frame addresses (lead-in
// included), then the lead-out.
std::vector<uint8_t> Reply(const std::vector<int32_t>& starts, int32_t leadout) {
  std::vector<uint8_t> reply(kTOCReplyBytes, 0);
  size_t length = 2 + 8 * (starts.size() + 1);
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  reply[2] = 1;
  reply[3] = uint8_t(starts.size());
  auto put = [&](size_t i, uint8_t number, int32_t frames) {
    uint8_t* d = reply.data() + 4 + 8 * i;
    d[1] = 0x10;
    d[2] = number;
    d[5] = uint8_t(frames / 4500);
    d[6] = uint8_t(frames / 75 % 60);
    d[7] = uint8_t(frames % 75);
  };
  for (size_t i = 0; i < starts.size(); ++i) put(i, uint8_t(i + 1), starts[i]);
  put(starts.size(), 0xAA, leadout);
  return reply;
}

struct Judged {
  std::string id;
  std::string arguments;  // what "cddb query " is followed by
};

// libdiscid's view of the same disc: its freedb ID, and the query arguments from its
// offsets and length.
Judged Libdiscid(const std::vector<int32_t>& starts, int32_t leadout) {
  int offsets[100] = {};
  offsets[0] = leadout;
  for (size_t i = 0; i < starts.size(); ++i) offsets[i + 1] = starts[i];
  DiscId* d = discid_new();
  Judged judged;
  if (discid_put(d, 1, int(starts.size()), offsets)) {
    judged.id = discid_get_freedb_id(d);
    for (char& c : judged.id) c = char(std::toupper(static_cast<unsigned char>(c)));
    judged.arguments = judged.id;
    judged.arguments.append(" ").append(std::to_string(starts.size()));
    for (int i = 1; i <= int(starts.size()); ++i)
      judged.arguments.append(" ").append(std::to_string(discid_get_track_offset(d, i)));
    judged.arguments.append(" ").append(std::to_string((discid_get_sectors(d) + 37) / 75));
  }
  discid_free(d);
  return judged;
}

TEST(LookupTOC, TheTwoTrackExample) {
  // 00:02:00, 03:00:00, lead-out 06:00:00.
  std::vector<uint8_t> reply = Reply({150, 13500}, 27000);
  cLookupTOC toc = cLookupTOC::FromReply(reply.data(), reply.size());
  EXPECT_EQ(toc.Tracks(), 2);
  EXPECT_EQ(toc.DiscID(), "0B016602");
  EXPECT_EQ(toc.QueryArguments(), "0B016602 2 150 13500 360");
}

TEST(LookupTOC, GeneratedDiscsAgreeWithLibdiscid) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    int tracks = 1 + int(random() % 99);
    std::vector<int32_t> starts;
    int32_t at = 150 + int32_t(random() % 400);
    for (int i = 0; i < tracks; ++i) {
      starts.push_back(at);
      at += 75 * 4 + int32_t(random() % (75 * 600));
    }
    if (at >= 90 * 4500) continue;  // past what an MSF address of a disc can say
    std::vector<uint8_t> reply = Reply(starts, at);
    cLookupTOC toc = cLookupTOC::FromReply(reply.data(), reply.size());
    Judged judged = Libdiscid(starts, at);
    ASSERT_EQ(judged.id.size(), 8u);
    EXPECT_EQ(toc.DiscID(), judged.id) << "round " << round;
    EXPECT_EQ(toc.QueryArguments(), judged.arguments) << "round " << round;
  }
}

TEST(LookupTOC, ReadFromAnAttachedDiscAgreesWithLibdiscid) {
  struct Layout {
    std::vector<TocTrack> tracks;
    int32_t leadout;
  };
  std::vector<Layout> layouts = {
      {{{0}, {13350}}, 26850},
      {{{0}}, 187},
      {{{0, true}, {11250}, {40001}}, 61234},
      {{{183}, {7500}, {15074}}, 22500},
  };
  Layout many{{}, 0};
  for (int i = 0; i < 99; ++i) {
    many.tracks.push_back({many.leadout});
    many.leadout += 900 + 37 * i;
  }
  layouts.push_back(many);
  for (const Layout& layout : layouts) {
    TocDisc disc(layout.tracks, layout.leadout);
    cCDROM::Create();
    clsManager drives;
    ASSERT_TRUE(drives.Init(false));
    std::string id = drives.DrvChr2DrvID(std::string(1, disc.Letter()));
    std::vector<int32_t> starts;
    for (const TocTrack& t : layout.tracks) starts.push_back(t.start + 150);
    Judged judged = Libdiscid(starts, layout.leadout + 150);
    for (bool waitReady : {false, true}) {
      cLookupTOC toc = cLookupTOC::Read(id, waitReady);
      EXPECT_EQ(toc.Tracks(), layout.tracks.size());
      EXPECT_EQ(toc.DiscID(), judged.id);
      EXPECT_EQ(toc.QueryArguments(), judged.arguments);
    }
    drives.Goodbye();
    cCDROM::Release();
  }
}

// A reply the drive could send but that describes no disc it can be asked about: each must
// be an empty drive, and must not be read beyond what the drive sent (the sanitizer build
// sees a read past the buffer).
TEST(LookupTOC, UnusableRepliesAreAnEmptyDrive) {
  struct Row {
    const char* what;
    std::vector<uint8_t> reply;
  };
  std::vector<uint8_t> twoTracks = Reply({150, 13500}, 27000);
  auto with = [&](auto change) {
    std::vector<uint8_t> r = twoTracks;
    change(r);
    return r;
  };
  auto cut = [](std::vector<uint8_t> r, size_t size) {
    r.resize(size);
    return r;
  };
  std::vector<Row> rows = {
      {"last track 0", with([](auto& r) { r[3] = 0; })},
      {"last track 0xFF", with([](auto& r) { r[3] = 0xFF; })},
      {"last track 100", with([](auto& r) { r[3] = 100; })},
      {"a length that leaves out the lead-out", with([](auto& r) { r[1] = 2 + 8 * 2; })},
      {"a length of nothing", with([](auto& r) { r[0] = r[1] = 0; })},
      {"more tracks than the length covers", with([](auto& r) { r[3] = 3; })},
      {"only the header", cut(twoTracks, 4)},
      {"less than a header", cut(twoTracks, 3)},
      {"cut inside the lead-out", cut(twoTracks, 27)},
      {"99 tracks claimed in a reply of 100 bytes", cut(with([](auto& r) {
                                                          r[0] = r[1] = 0xFF;
                                                          r[3] = 99;
                                                        }),
                                                        100)},
  };
  for (const Row& row : rows) {
    cLookupTOC toc = cLookupTOC::FromReply(row.reply.data(), row.reply.size());
    EXPECT_EQ(toc.Tracks(), 0) << row.what;
    EXPECT_EQ(toc.DiscID(), "00000000") << row.what;
    EXPECT_EQ(toc.QueryArguments(), "") << row.what;
  }
}

TEST(LookupTOC, AFullReplyOfNinetyNineTracksIsUsed) {
  std::vector<int32_t> starts;
  for (int i = 0; i < 99; ++i) starts.push_back(150 + 3000 * i);
  std::vector<uint8_t> reply = Reply(starts, 150 + 3000 * 99);
  ASSERT_EQ(reply.size(), 804u);
  cLookupTOC toc = cLookupTOC::FromReply(reply.data(), reply.size());
  EXPECT_EQ(toc.Tracks(), 99);
  EXPECT_EQ(toc.DiscID(), Libdiscid(starts, 150 + 3000 * 99).id);
}

TEST(LookupTOC, AnEmptyDrive) {
  cLookupTOC none = cLookupTOC::Read("", true);
  EXPECT_EQ(none.Tracks(), 0);
  EXPECT_EQ(none.DiscID(), "00000000");
}

}  // namespace

}  // namespace corvane
