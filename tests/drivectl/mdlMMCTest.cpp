#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "drivectl/mdlMMC.h"
#include "fixtures/RecordingDrive.h"
#include "fixtures/TocDisc.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using testutil::AttachedDrive;
using testutil::RecordingDrive;
using testutil::ScsiAnswer;

namespace {

ScsiAnswer Good() {
  return {};
}

// CHECK CONDITION with fixed-format sense data.
ScsiAnswer Check(uint8_t key, uint8_t asc, uint8_t ascq) {
  ScsiAnswer a;
  a.status = 2;
  a.sense.assign(18, 0);
  a.sense[0] = 0x70;
  a.sense[2] = key;
  a.sense[7] = 10;
  a.sense[12] = asc;
  a.sense[13] = ascq;
  return a;
}

// A drive on the pass-through path that answers each command with the next answer of a
// list, the last one for ever after.
struct ScriptedDrive {
  explicit ScriptedDrive(std::vector<ScsiAnswer> script)
      : drive(std::make_shared<RecordingDrive>([this](const std::vector<uint8_t>&) {
          ScsiAnswer a = answers[std::min(next, answers.size() - 1)];
          ++next;
          return a;
        })),
        attached(drive, 'R'),
        answers(std::move(script)) {}
  // The transport's handle on the drive goes first: the drive keeps no count of them.
  ~ScriptedDrive() { cCDROM::Shared()->Goodbye(); }
  std::shared_ptr<RecordingDrive> drive;
  AttachedDrive attached;
  std::vector<ScsiAnswer> answers;
  size_t next = 0;
};

// A fresh transport, on pass-through until told otherwise; the pauses counted, not slept.
class MMC : public ::testing::Test {
 protected:
  MMC() {
    cCDROM::Create();
    SetTestUnitReadyPause([this](uint32_t ms) {
      EXPECT_EQ(ms, 1000u);
      ++pauses_;
    });
  }
  ~MMC() override {
    SetTestUnitReadyPause(nullptr);
    cCDROM::Release();
  }
  int pauses_ = 0;
};

// A READ TOC reply in MSF form: header, then one descriptor per (control, block address).
std::vector<uint8_t> TocReply(uint8_t lastTrack, const std::vector<std::pair<uint8_t, int32_t>>& d,
                              size_t claimedDescriptors) {
  std::vector<uint8_t> r(4 + 8 * d.size());
  uint32_t length = uint32_t(2 + 8 * claimedDescriptors);
  r[0] = uint8_t(length >> 8);
  r[1] = uint8_t(length);
  r[2] = 1;
  r[3] = lastTrack;
  for (size_t i = 0; i < d.size(); ++i) {
    uint8_t* p = &r[4 + 8 * i];
    int32_t frames = d[i].second + 150;
    p[1] = d[i].first;
    p[2] = uint8_t(i + 1);
    p[5] = uint8_t(frames / 4500);
    p[6] = uint8_t(frames / 75 % 60);
    p[7] = uint8_t(frames % 75);
  }
  return r;
}

}  // namespace

TEST_F(MMC, TestUnitReadyRetryWaitsOnlyForADriveThatMayBecomeReady) {
  struct Case {
    const char* name;
    std::vector<ScsiAnswer> answers;
    size_t commands;
    int pauses;
    bool ready;
  };
  const ScsiAnswer becoming = Check(0x02, 0x04, 0x01);
  const ScsiAnswer changed = Check(0x06, 0x28, 0x00);
  const Case cases[] = {
      {"ready", {Good()}, 1, 0, true},
      {"no medium", {Check(0x02, 0x3A, 0x00)}, 1, 0, false},
      {"not ready, not becoming so", {Check(0x02, 0x04, 0x00)}, 1, 0, false},
      {"another failure", {Check(0x05, 0x24, 0x00)}, 1, 0, false},
      {"becoming ready", {becoming, becoming, becoming, Good()}, 5, 2, true},
      {"medium changed for good", {changed}, 7, 5, false},
      {"changed, then no medium at the end",
       {changed, changed, changed, changed, changed, changed, Check(0x02, 0x3A, 0x00)},
       7,
       5,
       false},
      // A medium change under another sense key is no medium change.
      {"code 28 without unit attention", {Check(0x02, 0x28, 0x00)}, 1, 0, false},
  };
  for (const Case& c : cases) {
    ScriptedDrive d(c.answers);
    pauses_ = 0;
    EXPECT_EQ(TestUnitReadyRetry("R"), c.ready) << c.name;
    EXPECT_EQ(d.drive->requests.size(), c.commands) << c.name;
    EXPECT_EQ(pauses_, c.pauses) << c.name;
    for (const auto& r : d.drive->requests) {
      EXPECT_EQ(r.cdb, std::vector<uint8_t>(6, 0)) << c.name;
      EXPECT_EQ(r.sptd.TimeOutValue, 5u) << c.name;
    }
  }
}

TEST_F(MMC, TestUnitReadyRetryOnTheAspiPath) {
  testutil::TocDisc disc({{0}}, 1000);
  clsManager manager;
  ASSERT_TRUE(manager.Init(true));
  std::string id = manager.DrvChr2DrvID(std::string(1, disc.Letter()));
  ASSERT_EQ(id.size(), 2u);
  platform::DriveFaults::Of(disc.Letter())->AnswerNext(3, mmc::kBecomingReady);
  EXPECT_TRUE(TestUnitReadyRetry(id));
  EXPECT_EQ(pauses_, 2);
  platform::DriveFaults::Of(disc.Letter())->OpenTray();
  EXPECT_FALSE(TestUnitReadyRetry(id));
  EXPECT_EQ(cCDROM::Shared()->LastASC(), 0x3A);
  EXPECT_EQ(pauses_, 2);
}

TEST_F(MMC, ReadTOCSendsTheLookupsCommandBlock) {
  ScriptedDrive d({Good()});
  uint8_t reply[kTOCReplyBytes] = {};
  EXPECT_TRUE(ReadTOC("R", 0, true, 0, reply, sizeof reply));
  EXPECT_TRUE(ReadTOC("r", 0, false, 7, reply, 12));
  ASSERT_EQ(d.drive->requests.size(), 2u);
  // The whole 804-byte buffer is offered: with 99 tracks the lead-out fills its last byte.
  EXPECT_EQ(d.drive->requests[0].cdb,
            (std::vector<uint8_t>{0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}));
  EXPECT_EQ(d.drive->requests[0].sptd.DataTransferLength, 804u);
  EXPECT_EQ(d.drive->requests[0].sptd.DataIn, 1);
  EXPECT_EQ(d.drive->requests[0].sptd.TimeOutValue, 5u);
  EXPECT_EQ(d.drive->requests[1].cdb,
            (std::vector<uint8_t>{0x43, 0x00, 0, 0, 0, 0, 7, 0x00, 12, 0}));
}

TEST_F(MMC, ReadTOCTableFillsOneEntryPerTrack) {
  // Twelve tracks: a data track, then audio, the lead-out after them.
  std::vector<std::pair<uint8_t, int32_t>> d = {{0x14, 0}};
  for (int i = 1; i < 12; ++i) d.push_back({0x10, 20000 * i + 37});
  d.push_back({0x10, 300000});
  ScsiAnswer toc;
  toc.data = TocReply(12, d, d.size());
  ScriptedDrive drive({Good(), toc});
  TOCTable t = ReadTOCTable("R");
  ASSERT_EQ(t.TrackCount, 12);
  EXPECT_FALSE(t.Entries[0].IsAudio);
  EXPECT_TRUE(t.Entries[1].IsAudio);
  for (int i = 0; i < 12; ++i) {
    const TOCEntry& e = t.Entries[size_t(i)];
    EXPECT_EQ(e.TrackNumber, i + 1);
    EXPECT_EQ(e.StartLBA, d[size_t(i)].second);
    EXPECT_EQ(e.EndLBA, d[size_t(i) + 1].second);
    EXPECT_EQ(e.StartM * 4500 + e.StartS * 75 + e.StartF, e.StartLBA + 150);
  }
  EXPECT_EQ(t.Entries[11].EndM, 66);  // the lead-out: 300150 frames = 66:42:00
  EXPECT_EQ(t.Entries[11].EndS, 42);
  EXPECT_EQ(t.Entries[11].EndF, 0);
  EXPECT_EQ(t.Entries[12].TrackNumber, 0);
}

TEST_F(MMC, ReadTOCTableReadsNothingOutsideTheReply) {
  struct Case {
    const char* name;
    uint8_t lastTrack;
    size_t descriptorsSent;
    size_t descriptorsClaimed;
    int entries;
  };
  const Case cases[] = {
      // 100 descriptors fill the reply; a last track number of 255 cannot go beyond.
      {"255 tracks claimed", 255, 100, 100, 99},
      // The header says how much came; what lies behind it is no descriptor.
      {"12 tracks, 5 descriptors sent", 12, 5, 5, 4},
      {"header shorter than the data", 12, 13, 3, 2},
      {"no descriptor at all", 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint8_t, int32_t>> d;
    for (size_t i = 0; i < c.descriptorsSent; ++i) d.push_back({0x10, int32_t(i * 100)});
    ScsiAnswer toc;
    toc.data = TocReply(c.lastTrack, d, c.descriptorsClaimed);
    toc.data.resize(std::min<size_t>(toc.data.size(), kTOCReplyBytes));
    ScriptedDrive drive({Good(), toc});
    TOCTable t = ReadTOCTable("R");
    EXPECT_EQ(t.TrackCount, c.entries) << c.name;
    if (c.entries) {
      EXPECT_EQ(t.Entries[size_t(c.entries) - 1].EndLBA, c.entries * 100) << c.name;
    }
  }
  // The same bounds hold for the disc ID.
  std::vector<uint8_t> reply = TocReply(255, {{0x10, 0}, {0x10, 13350}, {0x10, 26850}}, 3);
  EXPECT_EQ(DiscIDFromReply(reply.data(), reply.size()), "0B016602");
}

TEST_F(MMC, ANotReadyDriveGivesAnEmptyTable) {
  ScriptedDrive drive({Check(0x02, 0x3A, 0x00)});
  TOCTable t = ReadTOCTable("R");
  EXPECT_EQ(t.TrackCount, 0);
  EXPECT_EQ(drive.drive->requests.size(), 1u);  // no READ TOC sent
  // No drive at all, or none named: an empty disc too.
  EXPECT_EQ(ReadTOCTable("").TrackCount, 0);
  EXPECT_EQ(CalcDiscID(""), "00000000");
}

TEST_F(MMC, DiscIDOfTheTwoTrackExample) {
  // 00:02:00, 03:00:00 and the lead-out at 06:00:00: digit sums 2 + 9, 358 seconds.
  std::vector<uint8_t> reply = TocReply(2, {{0x10, 0}, {0x10, 13350}, {0x10, 26850}}, 3);
  EXPECT_EQ(DiscIDFromReply(reply.data(), reply.size()), "0B016602");
  uint8_t empty[kTOCReplyBytes] = {};
  EXPECT_EQ(DiscIDFromReply(empty, sizeof empty), "00000000");

  ScsiAnswer toc;
  toc.data = reply;
  ScriptedDrive drive({toc});
  EXPECT_EQ(CalcDiscID("R"), "0B016602");
  EXPECT_EQ(drive.drive->requests.size(), 1u);  // readiness is not asked
}

}  // namespace corvane
