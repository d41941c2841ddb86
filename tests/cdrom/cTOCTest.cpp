/*
 * Checks how raw eight-byte descriptors become a table of contents, how an entry decodes its
 * control byte and address, and which tables count as plausible. A test sets the number of entries
 * first, the lead-out's included, because descriptors are filed by number into entries that must
 * already exist. Entries are then read back counting from 1. The shift helpers are checked at the
 * end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "cdrom/cTOC.h"

namespace corvane {

namespace {
void Add(cTOC& toc, uint8_t number, uint8_t control, std::array<uint8_t, 4> lba) {
  // Byte 1 holds ADR and control, byte 2 the track number, and bytes 4 to 7 the address, high byte
  // first.
  uint8_t d[8] = {0, control, number, 0, lba[0], lba[1], lba[2], lba[3]};
  toc.AddDescriptor(d);
}
}  // namespace

TEST(cTOC, FilesDescriptorsByNumberAndLeadOutLast) {
  cTOC toc;
  EXPECT_EQ(toc.TrackCount(), 0);
  toc.TrackCount(4);
  Add(toc, 1, 0x10, {0, 0, 0, 0});
  Add(toc, 2, 0x14, {0, 0, 1, 0x2C});
  Add(toc, 3, 0x12, {0, 0, 2, 0});
  Add(toc, 0xAA, 0x14, {0, 0, 3, 0});
  Add(toc, 7, 0x10, {0, 0, 9, 9});  // no entry 7: dropped
  ASSERT_EQ(toc.TrackCount(), 4);
  // The lead-out's number 0xAA is no index; it goes to the last entry, here 4. Its address bytes
  // 0, 0, 3, 0 make 3 * 256 = 768.
  EXPECT_EQ(toc.Track(4)->TrackNumber(), 0xAA);
  EXPECT_EQ(toc.Track(4)->StartLBA(), 768);
  EXPECT_EQ(toc.Track(2)->StartLBA(), 300);
  EXPECT_FALSE(toc.Track(2)->IsAudio());
  EXPECT_EQ(toc.Track(0), nullptr);
  EXPECT_EQ(toc.Track(5), nullptr);
}

TEST(cTOCTrack, DecodesControlAdrAndSignedAddress) {
  struct Row {
    uint8_t control;
    uint8_t adr, ctl;
    bool audio;
  };
  // The high four bits are ADR and the low four CTL. Bit 2 of CTL alone does not make a data
  // track: 4 and 7 are data, but 12 has bit 3 set too and counts as audio.
  for (Row r : {Row{0x10, 1, 0, true}, Row{0x12, 1, 2, true}, Row{0x14, 1, 4, false},
                Row{0x1C, 1, 12, true}, Row{0x08, 0, 8, true}, Row{0x17, 1, 7, false}}) {
    cTOCTrack t;
    uint8_t d[8] = {0, r.control, 1, 0, 0, 0, 0, 0};
    t.SetData(d);
    EXPECT_EQ(t.ADR(), r.adr);
    EXPECT_EQ(t.CTL(), r.ctl);
    EXPECT_EQ(t.IsAudio(), r.audio) << int(r.control);
  }
  cTOCTrack t;
  uint8_t neg[8] = {0, 0x10, 1, 0, 0xFF, 0xFF, 0xFF, 0x6A};
  t.SetData(neg);
  // 0xFFFFFF6A read as signed is -150, the block address of 00:00:00.
  EXPECT_EQ(t.StartLBA(), -150);
}

TEST(cTOCTrack, UnfilledEntryReadsAsZeroAudio) {
  cTOC toc;
  toc.TrackCount(3);
  Add(toc, 2, 0x10, {0, 0, 0, 150});
  EXPECT_EQ(toc.Track(1)->TrackNumber(), 0);
  EXPECT_EQ(toc.Track(1)->StartLBA(), 0);
  EXPECT_TRUE(toc.Track(1)->IsAudio());
  // Only the entry a descriptor filled is a track the disc holds; the last is the lead-out.
  EXPECT_FALSE(toc.HoldsTrack(1));
  EXPECT_TRUE(toc.HoldsTrack(2));
  EXPECT_FALSE(toc.HoldsTrack(3));
  toc.TrackCount(2);  // resetting discards what was filed
  EXPECT_EQ(toc.Track(2)->StartLBA(), 0);
}

TEST(cTOC, PlausibleOnlyForTablesADiscCanHave) {
  struct Row {
    const char* what;
    int32_t count;                                         // entries, the lead-out's included
    std::vector<std::pair<uint8_t, int32_t>> descriptors;  // track number, address
    bool plausible;
  };
  // The limits are tried on both sides. 100:00:00 is 100 * 60 * 75 = 450,000 frames, less 150
  // gives 449,850, and one more is refused. At the low end -150 passes and -151 does not.
  const Row rows[] = {
      {"two tracks", 3, {{1, 0}, {2, 300}, {0xAA, 900}}, true},
      {"starts at track 2", 3, {{2, 150}, {0xAA, 900}}, true},
      {"lead-out at 100:00:00", 2, {{1, -150}, {0xAA, 449850}}, true},
      {"no lead-out", 3, {{1, 0}, {2, 300}}, false},
      {"no track", 2, {{0xAA, 900}}, false},
      {"tracks out of order", 3, {{1, 300}, {2, 0}, {0xAA, 900}}, false},
      {"two tracks at one address", 3, {{1, 0}, {2, 0}, {0xAA, 900}}, false},
      {"lead-out before the last track", 3, {{1, 0}, {2, 300}, {0xAA, 200}}, false},
      {"lead-out past 100:00:00", 2, {{1, 0}, {0xAA, 449851}}, false},
      {"track before 00:00:00", 2, {{1, -151}, {0xAA, 900}}, false},
      // Lengths from these would overflow 32 bits.
      {"extreme addresses", 3, {{1, INT32_MIN + 1}, {2, 0}, {0xAA, INT32_MAX}}, false},
  };
  for (const Row& r : rows) {
    cTOC toc;
    toc.TrackCount(r.count);
    for (auto [number, lba] : r.descriptors) {
      // Made unsigned first, so a negative address splits into its two's complement bytes.
      uint32_t a = uint32_t(lba);
      Add(toc, number, 0x10, {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
    }
    EXPECT_EQ(toc.Plausible(), r.plausible) << r.what;
  }
}

TEST(Shifts, PastThirtyOneBitsGiveZero) {
  EXPECT_EQ(ShiftLeft(1, 0), 1u);
  EXPECT_EQ(ShiftLeft(1, 31), 0x80000000u);
  // The language leaves a 32-bit shift by 32 or more undefined, so the helpers have to give this
  // zero themselves.
  EXPECT_EQ(ShiftLeft(1, 32), 0u);
  EXPECT_EQ(ShiftRight(0x80000000u, 31), 1u);
  EXPECT_EQ(ShiftRight(0x80000000u, 40), 0u);
}

}  // namespace corvane
