// Fault injection on the virtual drive: what each fault makes the drive answer, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using platform::DriveFaults;
using platform::SenseCode;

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
  SenseCode Answer(const Bytes& cdb) {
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
    EXPECT_EQ(Answer(kRead450), platform::kUnrecoveredReadError);
  // Reads that do not touch it are unharmed.
  EXPECT_EQ(Answer({0xBE, 0, 0, 0, 0x01, 0xC2, 0, 0, 2, 0xF8, 0, 0}), SenseCode{});
  faults->Clear();
  EXPECT_EQ(Answer(kRead450), SenseCode{});
}

TEST_F(Faults, NotReadySequencesPlayInOrderForMediumCommands) {
  faults->AnswerNext(2, platform::kBecomingReady);
  faults->AnswerNext(1, platform::kNotReady);
  EXPECT_EQ(Answer(kTestUnitReady), platform::kBecomingReady);
  EXPECT_EQ(Answer(kInquiry), SenseCode{});  // INQUIRY answers whatever the medium does
  EXPECT_EQ(Answer(kRead450), platform::kBecomingReady);
  EXPECT_EQ(Answer(kTestUnitReady), platform::kNotReady);
  EXPECT_EQ(Answer(kTestUnitReady), SenseCode{});
}

TEST_F(Faults, AnOpenTrayHasNoMediumAndClosingItChangesTheMedium) {
  faults->OpenTray();
  EXPECT_EQ(Answer(kTestUnitReady), platform::kNoMediumTrayOpen);
  EXPECT_EQ(Answer(kRead450), platform::kNoMediumTrayOpen);
  EXPECT_EQ(Answer(kInquiry), SenseCode{});
  faults->CloseTray();
  EXPECT_EQ(Answer(kTestUnitReady), platform::kMediumChanged);
  EXPECT_EQ(Answer(kTestUnitReady), SenseCode{});
}

TEST_F(Faults, AMediumChangeIsReportedOnceBeforeQueuedAnswers) {
  faults->AnswerNext(1, platform::kBecomingReady);
  faults->ChangeMedium();
  EXPECT_EQ(Answer(kTestUnitReady), platform::kMediumChanged);
  EXPECT_EQ(Answer(kTestUnitReady), platform::kBecomingReady);
  EXPECT_EQ(Answer(kTestUnitReady), SenseCode{});
}

TEST_F(Faults, ASlowDriveTakesAtLeastItsDelayPerCommand) {
  faults->SetDelay(std::chrono::milliseconds(60));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Answer(kTestUnitReady), SenseCode{});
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

}  // namespace corvane
