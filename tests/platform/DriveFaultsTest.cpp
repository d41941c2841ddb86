// Fault injection on the virtual drive: what each fault makes the drive answer, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using mmc::SenseCode;
using platform::DriveFaults;

namespace {

const Bytes kTestUnitReady = {0, 0, 0, 0, 0, 0};
const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};
// READ CD of blocks 450 to 452, raw.
const Bytes kRead450 = {0xBE, 0, 0, 0, 0x01, 0xC2, 0, 0, 3, 0xF8, 0, 0};

struct Faults : ::testing::Test {
  testutil::PatternDisc disc;
  testutil::DriveHandleFor handle{disc.Letter()};
  std::shared_ptr<DriveFaults> faults = disc.Faults();

  testutil::ScsiCommandResult Send(const Bytes& cdb, uint32_t length = 3 * 2352) {
    return testutil::SendCommand(handle.Get(), cdb, length, 18);
  }
  // The sense key, code and qualifier a command got; all zero for GOOD.
  mmc::SenseCode Answer(const Bytes& cdb) {
    auto r = Send(cdb);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, r.sense[2] ? 2 : 0);
    return {r.sense[2], r.sense[12], r.sense[13]};
  }
};

TEST_F(Faults, ReachTheDriveByItsLetterOnly) {
  ASSERT_NE(faults, nullptr);
  EXPECT_EQ(DriveFaults::Of('A'), nullptr);
}

TEST_F(Faults, ASectorFailsItsCountThenReads) {
  faults->FailSector(451, 2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto r = Send(kRead450);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 2);
    // Medium error, VALID, the failing block in the information field.
    EXPECT_EQ(r.sense, (Bytes{0xF0, 0, 3, 0, 0, 0x01, 0xC3, 10, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0}));
    // The block before the bad one came through.
    EXPECT_EQ(r.transferred, 2352u);
    EXPECT_TRUE(Bytes(r.data.begin(), r.data.begin() + 2352) == disc.Block(450));
  }
  auto r = Send(kRead450);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.data == disc.Blocks(450, 3));
}

TEST_F(Faults, ASectorThatAlwaysFailsFailsUntilCleared) {
  faults->FailSector(452);
  for (int attempt = 0; attempt < 4; ++attempt)
    EXPECT_EQ(Answer(kRead450), mmc::kUnrecoveredReadError);
  // Reads that do not touch it are unharmed.
  EXPECT_EQ(Answer({0xBE, 0, 0, 0, 0x01, 0xC2, 0, 0, 2, 0xF8, 0, 0}), mmc::SenseCode{});
  faults->Clear();
  EXPECT_EQ(Answer(kRead450), mmc::SenseCode{});
}

TEST_F(Faults, NotReadySequencesPlayInOrderForMediumCommands) {
  faults->AnswerNext(2, mmc::kBecomingReady);
  faults->AnswerNext(1, mmc::kNotReady);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kBecomingReady);
  EXPECT_EQ(Answer(kInquiry), mmc::SenseCode{});  // INQUIRY answers whatever the medium does
  EXPECT_EQ(Answer(kRead450), mmc::kBecomingReady);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kNotReady);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::SenseCode{});
}

TEST_F(Faults, AnOpenTrayHasNoMediumAndClosingItChangesTheMedium) {
  faults->OpenTray();
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kNoMediumTrayOpen);
  EXPECT_EQ(Answer(kRead450), mmc::kNoMediumTrayOpen);
  EXPECT_EQ(Answer(kInquiry), mmc::SenseCode{});
  faults->CloseTray();
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kMediumChanged);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::SenseCode{});
}

TEST_F(Faults, AMediumChangeIsReportedOnceBeforeQueuedAnswers) {
  faults->AnswerNext(1, mmc::kBecomingReady);
  faults->ChangeMedium();
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kMediumChanged);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::kBecomingReady);
  EXPECT_EQ(Answer(kTestUnitReady), mmc::SenseCode{});
}

TEST_F(Faults, ASlowDriveTakesAtLeastItsDelayPerCommand) {
  faults->SetDelay(std::chrono::milliseconds(60));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Answer(kTestUnitReady), mmc::SenseCode{});
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
}

}  // namespace

namespace {

TEST_F(Faults, AFileThatShrankAfterAttachingIsAMediumError) {
  std::filesystem::resize_file(std::filesystem::path(disc.CuePath()).replace_filename("disc.bin"),
                               400 * 2352);
  // Blocks from 450 on hold disc.bin from sector 300: block 550 is the first one gone.
  auto r = Send({0xBE, 0, 0, 0, 0x02, 0x24, 0, 0, 3, 0xF8, 0, 0}, 3 * 2352);  // 548 to 550
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.sense, (Bytes{0xF0, 0, 3, 0, 0, 0x02, 0x26, 10, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.transferred, 2 * 2352u);
  EXPECT_TRUE(Bytes(r.data.begin(), r.data.begin() + 2 * 2352) == disc.Blocks(548, 2));
}

}  // namespace
namespace {

// READ CD, raw, of `count` blocks from `lba`.
Bytes ReadCd(int32_t lba, int32_t count) {
  return {0xBE,
          0,
          uint8_t(lba >> 24),
          uint8_t(lba >> 16),
          uint8_t(lba >> 8),
          uint8_t(lba),
          0,
          0,
          uint8_t(count),
          0xF8,
          0,
          0};
}

TEST_F(Faults, ASectorReadsAlteredItsCountThenRight) {
  faults->AlterSector(451);
  auto first = Send(kRead450);
  ASSERT_EQ(first.status, 0);  // no error: the drive did not notice
  Bytes expected = disc.Blocks(450, 3);
  EXPECT_TRUE(Bytes(first.data.begin(), first.data.begin() + 2352) == disc.Block(450));
  EXPECT_TRUE(Bytes(first.data.begin() + 4704, first.data.end()) == disc.Block(452));
  for (size_t i = 2352; i < 4704; ++i) ASSERT_NE(first.data[i], expected[i]) << i;
  EXPECT_TRUE(Send(kRead450).data == expected);
  // For ever, and never the same way twice running.
  faults->AlterSector(450, DriveFaults::kAlways);
  Bytes a = Send(kRead450).data, b = Send(kRead450).data;
  EXPECT_FALSE(Bytes(a.begin(), a.begin() + 2352) == disc.Block(450));
  EXPECT_FALSE(Bytes(b.begin(), b.begin() + 2352) == disc.Block(450));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(Bytes(a.begin() + 2352, a.end()) == Bytes(expected.begin() + 2352, expected.end()));
}

// A drive with an offset delivers the disc's audio that many samples early (positive) or
// late, silence beyond the disc; data sectors are what they are.
TEST_F(Faults, ADriveOffsetShiftsTheAudioItDelivers) {
  // The disc's bytes from `from` on, silence outside it.
  auto discBytes = [&](int64_t from, int64_t count) {
    Bytes out;
    for (int64_t b = from; b < from + count; ++b) {
      int64_t lba = b >= 0 ? b / 2352 : -1;
      out.push_back(lba >= 0 && lba < testutil::PatternDisc::kLeadout
                        ? disc.Block(int32_t(lba))[size_t(b % 2352)]
                        : 0);
    }
    return out;
  };
  struct Row {
    int32_t offset, lba, count;
  };
  for (Row row : {Row{-1000, 450, 3}, Row{-6, 450, 3}, Row{6, 450, 3}, Row{667, 450, 3},
                  Row{667, 451, 1}, Row{-6, 1249, 2}, Row{-1000, 1250, 1}, Row{0, 1248, 3}}) {
    SCOPED_TRACE(row.offset);
    SCOPED_TRACE(row.lba);
    faults->DriveOffset(row.offset);
    auto r = Send(ReadCd(row.lba, row.count), uint32_t(row.count) * 2352);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.data == discBytes(int64_t(row.lba) * 2352 - row.offset * 4, row.count * 2352));
  }
  faults->DriveOffset(588);
  EXPECT_TRUE(Send(ReadCd(10, 1), 2352).data == disc.Block(10));  // the data track
  faults->Clear();
  EXPECT_TRUE(Send(kRead450).data == disc.Blocks(450, 3));
}

}  // namespace

}  // namespace corvane
