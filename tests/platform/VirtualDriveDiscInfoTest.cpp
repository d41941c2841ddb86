// What the virtual drive says of its disc beyond the table of contents: the CD-Text packs,
// READ SUB-CHANNEL, and the formatted Q behind the sectors READ CD reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "corvane/DiscImage.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "fixtures/SheetDisc.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;
using testutil::SendCommand;

namespace {

const Bytes kInvalidField = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00};

Bytes Head(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + long(n));
}

Bytes ReadCd(int32_t lba, uint32_t count, uint8_t flags, uint8_t sub) {
  uint32_t a = uint32_t(lba);
  return {0xBE,       0, uint8_t(a >> 24),    uint8_t(a >> 16), uint8_t(a >> 8),
          uint8_t(a), 0, uint8_t(count >> 8), uint8_t(count),   flags,
          sub,        0};
}

Bytes SubChannel(bool msf, bool subQ, uint8_t format, uint8_t track, uint16_t allocation) {
  return {0x42,  uint8_t(msf ? 2 : 0),     uint8_t(subQ ? 0x40 : 0), format, 0, 0,
          track, uint8_t(allocation >> 8), uint8_t(allocation),      0};
}

// The drive of a sheet's disc, its BIN file of pattern bytes.
template <const char* kSheet, int32_t kBlocks, uint32_t kSeed>
struct SheetDrive : ::testing::Test {
  testutil::SheetDisc disc{kSheet, testutil::PatternBytes(size_t(kBlocks) * 2352, kSeed)};
  testutil::DriveHandleFor handle{disc.Letter()};
  testutil::ScsiCommandResult Send(const Bytes& cdb, uint32_t length) {
    return SendCommand(handle.Get(), cdb, length, 14);
  }
};
using RichDisc = SheetDrive<testutil::kRichSheet, testutil::kRichSheetBlocks, 7>;
using GapDisc = SheetDrive<testutil::kGapSheet, testutil::kGapSheetBinBlocks, 3>;

}  // namespace

TEST_F(RichDisc, CdTextPacksAreWholeNumberedAndCounted) {
  auto r = Send({0x43, 0, 5, 0, 0, 0, 0, 0x10, 0, 0}, 0x1000);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.status, 0);
  const size_t packs = (r.transferred - 4) / 18;
  ASSERT_EQ(r.transferred, 4 + 18 * packs);
  EXPECT_EQ(size_t(r.data[0] << 8 | r.data[1]), r.transferred - 2);
  std::array<int, 16> counts{};
  for (size_t i = 0; i < packs; ++i) {
    const uint8_t* p = &r.data[4 + 18 * i];
    SCOPED_TRACE(i);
    EXPECT_TRUE(platform::SubcodeCrcHolds(p, 16));
    EXPECT_EQ(p[2], i);            // sequence
    EXPECT_EQ(p[3] & 0xF0, 0x00);  // block 0, one byte a character
    ASSERT_GE(p[0], 0x80);
    ++counts[size_t(p[0] - 0x80)];
  }
  // The last three: the size packs, counting the packs of every type.
  const uint8_t* size = &r.data[4 + 18 * (packs - 3)];
  std::vector<uint8_t> info;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(size[18 * i], 0x8F);
    EXPECT_EQ(size[18 * i + 1], i);
    info.insert(info.end(), size + 18 * i + 4, size + 18 * i + 16);
  }
  EXPECT_EQ(info[0], 0x00);  // ISO-8859-1
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 3);
  for (size_t type = 0; type < 16; ++type) EXPECT_EQ(info[4 + type], counts[type]) << type;
  EXPECT_EQ(info[20], packs - 1);
  EXPECT_EQ(info[28], 0x09);  // English

  // Asked for the header only, the drive tells the whole length.
  auto head = Send({0x43, 0, 5, 0, 0, 0, 0, 0, 4, 0}, 4);
  EXPECT_EQ(head.transferred, 4u);
  EXPECT_EQ(head.data, Head(r.data, 4));
  auto msf = Send({0x43, 2, 5, 0, 0, 0, 0, 0x10, 0, 0}, 0x1000);
  EXPECT_EQ(msf.data, r.data);
}

TEST(VirtualDriveCdText, ACdTextFileIsServedAsItIsDamagedPacksIncluded) {
  Bytes packs = testutil::PatternBytes(5 * 18, 9);
  testutil::SheetDisc disc(
      "CDTEXTFILE \"cd.cdt\"\nTITLE \"Not this\"\nFILE \"disc.bin\" BINARY\n"
      " TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
      Bytes(100 * 2352), {{"cd.cdt", packs}});
  testutil::DriveHandleFor handle(disc.Letter());
  auto r = SendCommand(handle.Get(), {0x43, 0, 5, 0, 0, 0, 0, 0x01, 0, 0}, 0x100);
  ASSERT_EQ(r.status, 0);
  Bytes expected = {0, 5 * 18 + 2, 0, 0};
  expected.resize(4 + packs.size());
  std::copy(packs.begin(), packs.end(), expected.begin() + 4);
  EXPECT_EQ(Head(r.data, r.transferred), expected);
}

TEST(VirtualDriveCdText, TextsThatDoNotFitOneBlockAreRefusedWhenTheDiscIsAttached) {
  // One title: the disc's empty text, the title and its end make (letters + 2) / 12 packs,
  // and the size packs 3 more, where a block holds 256: 3,034 letters fit, 3,035 do not.
  for (size_t letters : {3034, 3035}) {
    SCOPED_TRACE(letters);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("disc.bin"), Bytes(2352 * 10));
    std::ofstream(dir.File("disc.cue")) << "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  TITLE \""
                                        << std::string(letters, 'x') << "\"\n  INDEX 01 00:00:00\n";
    if (letters == 3035) {
      const Error e = testutil::Raised([&] { AttachDiscImage(dir.File("disc.cue")); });
      EXPECT_EQ(e.Number(), kErrorBadDiscImage);
      EXPECT_THAT(e.Text(), HasSubstr("the CD-Text of the sheet does not fit one block"));
      continue;
    }
    char letter = AttachDiscImage(dir.File("disc.cue"));
    testutil::DriveHandleFor handle(letter);
    auto r = SendCommand(handle.Get(), {0x43, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 0xFFFF);
    EXPECT_EQ(r.transferred, 4u + 256 * 18);
    DetachDiscImage(letter);
  }
}

TEST_F(GapDisc, ReadSubChannelGivesTheHeadsPositionTheCatalogueAndIsrcs) {
  // Where the last READ CD left the head: its last block.
  ASSERT_EQ(Send(ReadCd(1270, 3, 0xF8, 0), 3 * 2352).status, 0);
  auto lba = Send(SubChannel(false, true, 1, 0, 16), 16);
  ASSERT_EQ(lba.status, 0);
  // Track 4's pregap, 3 blocks before its INDEX 01 at 1275.
  EXPECT_EQ(lba.data,
            (Bytes{0, 0x15, 0, 12, 1, 0x10, 4, 0, 0, 0, 0x04, 0xF8, 0xFF, 0xFF, 0xFF, 0xFD}));
  auto msf = Send(SubChannel(true, true, 1, 0, 16), 16);
  // 1272 + 150 blocks: 00:18:72; in the pregap the time counts down to 0 at its end.
  EXPECT_EQ(msf.data, (Bytes{0, 0x15, 0, 12, 1, 0x10, 4, 0, 0, 0, 18, 72, 0, 0, 0, 2}));

  auto mcn = Send(SubChannel(false, true, 2, 0, 24), 24);
  Bytes expected = {0, 0x15, 0, 20, 2, 0, 0, 0, 0x80};
  for (char c : std::string("0000000000017")) expected.push_back(uint8_t(c));
  expected.resize(24, 0);
  EXPECT_EQ(mcn.data, expected);

  auto isrc = Send(SubChannel(false, true, 3, 2, 24), 24);
  expected = {0, 0x15, 0, 20, 3, 0x30, 2, 0, 0x80};
  for (char c : std::string("GBAYE0000002")) expected.push_back(uint8_t(c));
  expected.resize(24, 0);
  EXPECT_EQ(isrc.data, expected);
  auto none = Send(SubChannel(false, true, 3, 3, 24), 24);
  EXPECT_EQ(none.data[8], 0);  // TCVAL clear
}

TEST_F(GapDisc, ReadSubChannelRefusesWhatItCannotAnswer) {
  // Without the SubQ bit: the header alone.
  auto header = Send(SubChannel(false, false, 2, 0, 24), 24);
  ASSERT_EQ(header.status, 0);
  EXPECT_EQ(header.transferred, 4u);
  EXPECT_EQ(Head(header.data, 4), (Bytes{0, 0x15, 0, 0}));
  auto cut = Send(SubChannel(false, true, 2, 0, 10), 24);
  EXPECT_EQ(cut.transferred, 10u);
  for (const Bytes& cdb : {SubChannel(false, true, 0, 0, 24), SubChannel(false, true, 4, 0, 24),
                           SubChannel(false, true, 3, 7, 24), SubChannel(false, true, 3, 0, 24)}) {
    auto r = Send(cdb, 24);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Head(r.sense, 14), kInvalidField);
  }
}

TEST_F(GapDisc, ReadCdPutsTheFormattedQBehindEachSector) {
  auto r = Send(ReadCd(1273, 3, 0xF8, 0x02), 3 * 2368);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.transferred, 3u * 2368);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* at = &r.data[size_t(k) * 2368];
    // The PREGAP's silence, then the file again.
    EXPECT_EQ(Bytes(at, at + 2352), k < 2 ? Bytes(2352, 0) : disc.Blocks(1125, 1));
    const uint8_t* q = at + 2352;
    // Track 4, index 0 then 1, counting down to 0 then up; the disc time in BCD.
    const Bytes position[] = {{0x01, 0x04, 0x00, 0, 0, 0x01, 0, 0x00, 0x18, 0x73},
                              {0x01, 0x04, 0x00, 0, 0, 0x00, 0, 0x00, 0x18, 0x74},
                              {0x01, 0x04, 0x01, 0, 0, 0x00, 0, 0x00, 0x19, 0x00}};
    EXPECT_EQ(Bytes(q, q + 10), position[k]);
    EXPECT_TRUE(platform::SubcodeCrcHolds(q, 10));
    EXPECT_EQ(Bytes(q + 12, q + 16), Bytes(4, 0));
  }
  // The Q alone, without the sector.
  auto alone = Send(ReadCd(1275, 2, 0x00, 0x02), 32);
  ASSERT_EQ(alone.status, 0);
  EXPECT_EQ(alone.transferred, 32u);
  EXPECT_EQ(Bytes(alone.data.begin(), alone.data.begin() + 10),
            Head(Bytes(r.data.begin() + 2 * 2368 + 2352, r.data.end()), 10));
  // Raw P-W and R-W are not given.
  for (uint8_t sub : {0x01, 0x04}) {
    auto refused = Send(ReadCd(0, 1, 0xF8, sub), 2352 + 96);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(Head(refused.sense, 14), kInvalidField);
  }
}

}  // namespace corvane
