// The readers of the Q sub-channel and of the catalogue number and ISRC replies, against
// what the virtual drive sends for a sheet and against frames and replies that must not be
// taken.
#include <gtest/gtest.h>

#include "cdrom/mdlSubChannel.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "fixtures/SheetDisc.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;

namespace {

// A virtual drive holding the gap sheet, with patterned bytes for its image. `handle` is opened
// from the disc's letter, so it has to be declared after `disc`.
struct GapDisc : ::testing::Test {
  testutil::SheetDisc disc{testutil::kGapSheet,
                           testutil::PatternBytes(size_t(testutil::kGapSheetBinBlocks) * 2352, 3)};
  testutil::DriveHandleFor handle{disc.Letter()};

  // The formatted Q READ CD puts behind block `lba`.
  Bytes Q(int32_t lba) {
    // Unsigned, so that the shifts below split the block number into bytes without depending on
    // its sign. The reply is 2352 bytes of audio followed by the 16 bytes of Q, and only the
    // latter are returned.
    uint32_t a = uint32_t(lba);
    auto r = testutil::SendCommand(handle.Get(),
                                   {0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8),
                                    uint8_t(a), 0, 0, 1, 0xF8, 0x02, 0},
                                   2352 + 16);
    EXPECT_TRUE(r.ok && r.status == 0);
    return Bytes(r.data.begin() + 2352, r.data.end());
  }
  // Format 2 asks for the catalogue number and 3 for the ISRC of `track`. The allocation length of
  // 24 matches what the readers expect.
  Bytes SubChannel(uint8_t format, uint8_t track) {
    auto r =
        testutil::SendCommand(handle.Get(), {0x42, 0, 0x40, format, 0, 0, track, 0, 24, 0}, 24);
    EXPECT_TRUE(r.ok && r.status == 0);
    return r.data;
  }
};

// Puts the check word over the first ten bytes into bytes 10 and 11, high byte first, and pads the
// frame to 16. `q` needs ten bytes on entry, because the sum is taken before the resize.
Bytes WithCrc(Bytes q) {
  uint16_t crc = platform::SubcodeCrc(q.data(), 10);
  q.resize(16, 0);
  q[10] = uint8_t(crc >> 8);
  q[11] = uint8_t(crc);
  return q;
}

}  // namespace

TEST_F(GapDisc, PositionFramesNameTrackIndexAndBlock) {
  struct Row {
    int32_t lba;
    uint8_t track, index;
  };
  // The blocks lie on both sides of each change of track or index, such as 224 and 225, where
  // track 1 goes from index 0 to 1. Blocks 450, 750, 1650 and 2250 are stepped around: with 150
  // they fall into the 100-block rhythm of the catalogue frames, which carry no position.
  for (const Row& row :
       {Row{0, 1, 0}, Row{224, 1, 0}, Row{225, 1, 1}, Row{449, 1, 1}, Row{451, 2, 1},
        Row{749, 2, 1}, Row{751, 3, 0}, Row{752, 3, 1}, Row{1125, 4, 0}, Row{1274, 4, 0},
        Row{1275, 4, 1}, Row{1651, 5, 0}, Row{2249, 6, 1}, Row{2251, 6, 2}, Row{2549, 6, 2}}) {
    SCOPED_TRACE(row.lba);
    SubQ q;
    // The vector returned by Q lives until the end of this statement, long enough for the call; a
    // pointer kept from it would dangle.
    ASSERT_TRUE(ReadFormattedQ(Q(row.lba).data(), 16, q));
    EXPECT_EQ(q.track, row.track);
    EXPECT_EQ(q.index, row.index);
    EXPECT_EQ(q.absolute, row.lba);
    EXPECT_EQ(q.control, 0);
  }
}

TEST_F(GapDisc, CatalogueAndIsrcFramesGiveNoPosition) {
  SubQ q;
  // Every 100 blocks the catalogue number; in tracks with an ISRC, the ISRC at another.
  Bytes catalog = Q(150), isrc = Q(275);
  EXPECT_FALSE(ReadFormattedQ(catalog.data(), 16, q));
  // ADR 2, thirteen digits of four bits each, the frame's own frame number (0).
  EXPECT_EQ(Bytes(catalog.begin(), catalog.begin() + 10),
            (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x70, 0x00, 0x00}));
  // The first byte below can be traced by hand: G is 0x47 - 0x30 = 010111 and B is 0x42 - 0x30 =
  // 010010, so the first eight bits are 01011101, or 0x5D.
  EXPECT_FALSE(ReadFormattedQ(isrc.data(), 16, q));
  // ADR 3; "GBAYE" in six bits each (code less 0x30), two zero bits, "0000001", four zero
  // bits; frame 50 of the second.
  EXPECT_EQ(Bytes(isrc.begin(), isrc.begin() + 10),
            (Bytes{0x03, 0x5D, 0x24, 0x69, 0x54, 0x00, 0x00, 0x00, 0x10, 0x50}));
  EXPECT_TRUE(ReadFormattedQ(Q(175).data(), 16, q));  // track 1's pregap carries no ISRC
  EXPECT_TRUE(ReadFormattedQ(Q(875).data(), 16, q));  // track 3 has none
}

TEST(ReadFormattedQ, TakesOnlyWholeValidPositionFrames) {
  // Track 2, index 1, 00:00:01 into it, 00:06:02 on the disc: block 302.
  const Bytes good = WithCrc({0x01, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x02});
  SubQ q;
  ASSERT_TRUE(ReadFormattedQ(good.data(), good.size(), q));
  // 00:06:02 is 6 * 75 + 2 = 452 frames, and the disc time runs 150 frames ahead of the block
  // number.
  EXPECT_EQ(q.absolute, 302);
  EXPECT_EQ(q.track, 2);

  Bytes zeroCrc = good;  // a drive that leaves the check word out
  // A check word of zero counts as absent, not as wrong. A wrong one that is not zero is refused,
  // as `flipped` shows.
  zeroCrc[10] = zeroCrc[11] = 0;
  EXPECT_TRUE(ReadFormattedQ(zeroCrc.data(), zeroCrc.size(), q));
  Bytes leadout = WithCrc({0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00});
  ASSERT_TRUE(ReadFormattedQ(leadout.data(), leadout.size(), q));
  // 0xAA is not BCD but is accepted as the lead-out's number, whereas 0x0A in the same place is
  // refused.
  EXPECT_EQ(q.track, 0xAA);

  Bytes flipped = good;
  // Changed after the check word was computed, so only the sum can give it away. The three frames
  // below carry correct sums and must be refused for their content: a digit above 9, a frame
  // number beyond 74, and an ADR other than 1.
  flipped[2] ^= 0x10;
  Bytes notBcd = WithCrc({0x01, 0x0A, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x02});
  Bytes frame75 = WithCrc({0x01, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x75});
  Bytes catalog = WithCrc({0x02, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x30, 0x00, 0x02});
  for (const Bytes* bad : {&flipped, &notBcd, &frame75, &catalog})
    EXPECT_FALSE(ReadFormattedQ(bad->data(), bad->size(), q));
  // Eleven bytes cut off the second half of the check word.
  EXPECT_FALSE(ReadFormattedQ(good.data(), 11, q));
  EXPECT_FALSE(ReadFormattedQ(nullptr, 16, q));
}

TEST_F(GapDisc, CatalogueNumberAndIsrcRepliesAreRead) {
  EXPECT_EQ(CatalogFromReply(SubChannel(2, 0).data(), 24), "0000000000017");
  EXPECT_EQ(IsrcFromReply(SubChannel(3, 1).data(), 24), "GBAYE0000001");
  EXPECT_EQ(IsrcFromReply(SubChannel(3, 2).data(), 24), "GBAYE0000002");
  EXPECT_EQ(IsrcFromReply(SubChannel(3, 3).data(), 24), "");
}

TEST(SubChannelReplies, ADiscWithoutCatalogueOrIsrcGivesNone) {
  testutil::PatternDisc disc;
  testutil::DriveHandleFor handle(disc.Letter());
  for (uint8_t format : {2, 3}) {
    auto r = testutil::SendCommand(handle.Get(), {0x42, 0, 0x40, format, 0, 0, 2, 0, 24, 0}, 24);
    ASSERT_TRUE(r.ok && r.status == 0);
    // The top bit of byte 8 says whether a code is present, and both readers must answer with an
    // empty string when it is clear.
    EXPECT_EQ(r.data[8] & 0x80, 0);  // MCVAL, TCVAL
    EXPECT_EQ(format == 2 ? CatalogFromReply(r.data.data(), 24) : IsrcFromReply(r.data.data(), 24),
              "");
  }
}

TEST(SubChannelReplies, RepliesThatHoldNoCodeGiveNone) {
  auto reply = [](uint8_t format, const std::string& code, uint8_t valid = 0x80,
                  uint8_t length = 20) {
    // Header in bytes 0 to 3, format in 4, the valid flag in 8 and the code from 9 on. The default
    // length of 20 counts what follows the header, 24 - 4. A code may have at most 15 characters,
    // or the copy would run past the end.
    Bytes r(24, 0);
    r[3] = length;
    r[4] = format;
    r[8] = valid;
    std::copy(code.begin(), code.end(), r.begin() + 9);
    return r;
  };
  // Both builders give an accepted reply first, so each refusal below comes from the one thing its
  // row changes.
  EXPECT_EQ(CatalogFromReply(reply(2, "4006381333931").data(), 24), "4006381333931");
  EXPECT_EQ(IsrcFromReply(reply(3, "USRC17607839").data(), 24), "USRC17607839");
  struct Row {
    const char* what;
    Bytes reply;
    size_t size;
  };
  // A stated length of 12 ends the reply at byte 16, in the middle of the thirteen digits. A
  // 23-byte buffer would still hold them all, up to byte 21, and is refused nonetheless.
  const Row catalogs[] = {
      {"not valid", reply(2, "4006381333931", 0), 24},
      {"all zeros", reply(2, "0000000000000"), 24},
      {"a letter", reply(2, "40063813339X1"), 24},
      {"wrong format", reply(3, "4006381333931"), 24},
      {"length too short", reply(2, "4006381333931", 0x80, 12), 24},
      {"buffer too short", reply(2, "4006381333931"), 23},
  };
  for (const Row& row : catalogs)
    EXPECT_EQ(CatalogFromReply(row.reply.data(), row.size), "") << row.what;
  // The control character replaces the third character, so the code keeps its length of 12 and
  // only its content is wrong. With 20 bytes the last character, at byte 20, is cut off.
  const Row isrcs[] = {
      {"not valid", reply(3, "USRC17607839", 0), 24},
      {"lower case", reply(3, "usrc17607839"), 24},
      {"letter in the serial", reply(3, "USRC1760783X"), 24},
      {"control characters", reply(3, std::string("US\x01RC7607839", 12)), 24},
      {"all zeros", reply(3, "000000000000"), 24},
      {"buffer too short", reply(3, "USRC17607839"), 20},
  };
  for (const Row& row : isrcs) EXPECT_EQ(IsrcFromReply(row.reply.data(), row.size), "") << row.what;
  EXPECT_EQ(CatalogFromReply(nullptr, 24), "");
}

}  // namespace corvane
