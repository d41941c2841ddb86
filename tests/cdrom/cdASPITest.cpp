/*
 * Tests the ASPI backend against virtual drives, where real data and drive faults can be followed,
 * and against a fake layer whose answers each test sets. The order of calls is InitMe, then
 * SelectDevice with an index from the device list, then commands to that device. Waiting is done
 * through a function the tests can replace, so timeouts run at once. Methods that answer with a
 * number give 0 for success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cdrom/cdASPI.h"
#include "cdrom/cdSPTI.h"
#include "corvane/CdAudio.h"
#include "fixtures/AspiLibrary.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/RecordingDrive.h"
#include "platform/devices/DriveFaults.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

using testutil::AspiLibrary;
using testutil::AttachedDrive;
using testutil::AudioDisc;
using testutil::FakeAspi;
using testutil::RecordingDrive;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kSector = kCdSectorBytes;

uint8_t TargetOf(char letter) {
  // Only for letters of virtual drives: for another kind the cast gives null, which is used at
  // once.
  return std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(letter))->TargetId();
}

// The index of the device on the image adapter at `target`; -1 when none is listed.
int32_t IndexOfTarget(const cdASPI& aspi, int32_t count, uint8_t target) {
  for (int32_t i = 0; i < count; ++i)
    if (aspi.Device(i).HostAdapter == 0 && aspi.Device(i).Target == target) return i;
  return -1;
}

// A READ TOC reply with block addresses: tracks first to last and the lead-out, 1,000
// blocks apart, or a header alone when `descriptors` is 0.
Bytes TocReply(uint8_t first, uint8_t last, int descriptors) {
  Bytes r(4 + 8 * size_t(descriptors), 0);
  // The length leaves out its own two bytes: three descriptors make 28 bytes and a length of 26.
  // Only the low byte is written, which is enough for up to 31 descriptors.
  r[1] = uint8_t(r.size() - 2);
  r[2] = first;
  r[3] = last;
  for (int i = 0; i < descriptors; ++i) {
    uint8_t* d = &r[4 + 8 * size_t(i)];
    d[1] = 0x10;
    // The last descriptor is the lead-out, whatever `last` says, so a caller can make a header
    // that promises more tracks than follow.
    d[2] = i == descriptors - 1 ? 0xAA : uint8_t(first + i);
    d[6] = uint8_t((i * 1000) >> 8), d[7] = uint8_t(i * 1000);
  }
  return r;
}

// Waits that let the time pass at once; the times asked are kept.
struct TimedOut {
  std::vector<uint32_t> asked;
  AspiWait Get() {
    // The function keeps a pointer to this object, so it may be called only while the object
    // lives.
    return [this](HANDLE, uint32_t ms) {
      asked.push_back(ms);
      return WAIT_TIMEOUT;
    };
  }
};

}  // namespace

TEST(cdASPI, ListsTheImagesInTargetOrderAndFindsTheirLettersByAddress) {
  // Attached in this order, each takes the lowest free target: their letters run the
  // other way.
  AudioDisc first({kSector}), second({2 * kSector}), third({3 * kSector});
  ASSERT_LT(TargetOf(first.Letter()), TargetOf(second.Letter()));
  ASSERT_LT(TargetOf(second.Letter()), TargetOf(third.Letter()));
  // Used only as the source of the drive name that the ASPI side must report too.
  cdSPTI spti;
  ASSERT_EQ(spti.InitMe(), 0);
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  std::vector<int32_t> order;
  for (const AudioDisc* disc : {&first, &second, &third}) {
    int32_t i = IndexOfTarget(aspi, aspi.DeviceCount(), TargetOf(disc->Letter()));
    ASSERT_GE(i, 0);
    order.push_back(i);
    EXPECT_EQ(aspi.Device(i).Lun, 0);
    EXPECT_EQ(aspi.DeviceChar(i), std::string(1, disc->Letter()));
    // Asked anew: the same answer while the drive stays.
    EXPECT_EQ(aspi.DeviceChar(i), std::string(1, disc->Letter()));
    EXPECT_EQ(aspi.DeviceName(i), spti.DeviceName(0));
    EXPECT_FALSE(aspi.DeviceName(i).empty());
  }
  EXPECT_LT(order[0], order[1]);
  EXPECT_LT(order[1], order[2]);
  // An index equal to the count is one past the end and gives an empty letter.
  EXPECT_EQ(aspi.DeviceChar(aspi.DeviceCount()), "");
}

TEST(cdASPI, AnAdapterOfMoreThanEightTargetsIsSearchedToItsLast) {
  // All ten stay attached together. Each needs its own target, so at least two are beyond target
  // 7, where a search of eight would stop.
  std::vector<std::unique_ptr<AudioDisc>> discs;
  for (int i = 0; i < 10; ++i)
    discs.push_back(std::make_unique<AudioDisc>(std::vector<size_t>{kSector}));
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  for (const auto& disc : discs)
    EXPECT_GE(IndexOfTarget(aspi, aspi.DeviceCount(), TargetOf(disc->Letter())), 0)
        << int(TargetOf(disc->Letter()));
}

TEST(cdASPI, WithoutALayerTheBackendIsUnusable) {
  for (const char* file : {"/nonexistent/libwnaspi32.so", CORVANE_CALLPROBE}) {
    AspiLibrary other({file});
    cdASPI aspi;
    EXPECT_EQ(aspi.InitMe(), 4) << file;
    EXPECT_EQ(aspi.DeviceCount(), 0) << file;
  }
}

TEST(cdASPI, WithoutSetUpOrASelectedDeviceNothingIsSentAndTheAnswerIsNine) {
  FakeAspi fake;
  fake.set(0, 0, 1, 0);
  cdASPI aspi;
  Bytes buffer(9408, 0xEE);
  auto none = [&](const char* when) {
    SCOPED_TRACE(when);
    // The count before and after shows that the calls were refused without a command reaching the
    // layer.
    int before = fake.count(SC_EXEC_SCSI_CMD);
    cTOCRef toc;
    EXPECT_EQ(aspi.GetTOC(toc), 9);
    EXPECT_EQ(toc, nullptr);
    EXPECT_EQ(aspi.ReadSectorsRAW(0, 4, buffer.data()), 9);
    EXPECT_EQ(aspi.OpenCD(), 9);
    EXPECT_EQ(aspi.CloseCD(), 9);
    EXPECT_FALSE(aspi.IsDiscPresent());
    EXPECT_EQ(fake.count(SC_EXEC_SCSI_CMD), before);
  };
  none("before InitMe");
  ASSERT_EQ(aspi.InitMe(), 0);
  ASSERT_EQ(aspi.DeviceCount(), 1);
  EXPECT_EQ(aspi.Device(0).Target, 3);
  none("before SelectDevice");
  // The one device has index 0, so 1 is refused with 3, a different answer from the 9 for having
  // no device selected.
  EXPECT_EQ(aspi.SelectDevice(1), 3);
  ASSERT_EQ(aspi.SelectDevice(0), 0);
  EXPECT_TRUE(aspi.IsDiscPresent());
  ASSERT_EQ(aspi.DeInitMe(), 0);
  // The selection ends with DeInitMe, so the device chosen above must not be used any more.
  none("after DeInitMe");
}

TEST(cdASPI, ATableIsTakenOnlyWhenTheReplyHoldsAllOfIt) {
  FakeAspi fake;
  fake.set(0, 0, 1, 0);
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  ASSERT_EQ(aspi.SelectDevice(0), 0);
  struct Row {
    const char* name;
    Bytes reply;
    int32_t answer, entries;
  };
  // The entries run from 1 to the last track plus the lead-out, so a disc of tracks 2 to 4 has 5
  // and entry 1 stays unfilled. TocReply(1, 2, 2) is one descriptor short: the header names two
  // tracks, but only track 1 and the lead-out follow.
  const Row rows[] = {
      {"two tracks", TocReply(1, 2, 3), 0, 3},
      {"a disc from track 2", TocReply(2, 4, 4), 0, 5},
      {"last track 0xFF", TocReply(1, 0xFF, 3), 4, 0},
      {"no lead-out", TocReply(1, 2, 2), 4, 0},
      {"last before first", TocReply(3, 2, 3), 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.reply(row.reply.data(), int(row.reply.size()));
    // A new reference for each row, so a refused reply leaves it null and counts as 0 entries.
    cTOCRef toc;
    EXPECT_EQ(aspi.GetTOC(toc), row.answer);
    EXPECT_EQ(toc ? toc->TrackCount() : 0, row.entries);
  }
}

TEST(cdASPI, ACommandPastItsTimeIsAbortedAndNeverWrittenLater) {
  AudioDisc disc({8 * kSector});
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  int32_t index = IndexOfTarget(aspi, aspi.DeviceCount(), TargetOf(disc.Letter()));
  ASSERT_GE(index, 0);
  ASSERT_EQ(aspi.SelectDevice(index), 0);

  auto faults = disc.Faults();
  faults->HoldCommands();
  TimedOut waits;
  aspi.SetWait(waits.Get());
  Bytes buffer(4 * kSector, 0xEE);
  // The read waits twice, once for the command and once for its abort to finish, and the list
  // below holds both times in that order.
  EXPECT_EQ(aspi.ReadSectorsRAW(0, 4, buffer.data()), 5);
  EXPECT_EQ(waits.asked,
            (std::vector<uint32_t>{cdASPI::kTimeoutSeconds * 1000, cdASPI::kAbortWaitMs}));
  EXPECT_EQ(aspi.LastResult()[0], SS_ABORTED);
  cTOCRef toc;
  EXPECT_EQ(aspi.GetTOC(toc), 4);
  EXPECT_FALSE(aspi.IsDiscPresent());

  // The drive answers again: the aborted commands run first and their data go nowhere.
  faults->ReleaseCommands();
  // Real waiting has to come back first, or the next read would time out at once as well.
  aspi.SetWait([](HANDLE event, uint32_t ms) { return WaitForSingleObject(event, ms); });
  Bytes next(4 * kSector, 0xEE);
  ASSERT_EQ(aspi.ReadSectorsRAW(4, 4, next.data()), 0);
  // Sectors 4 to 7 are the second half of the eight-sector track. Data from the aborted read of
  // sectors 0 to 3 would not match.
  EXPECT_TRUE(std::equal(next.begin(), next.end(), disc.Track(1).begin() + 4 * kSector));
  // Still the fill byte throughout: the held read ran after its caller had been told it failed,
  // and wrote nothing here.
  EXPECT_EQ(buffer, Bytes(4 * kSector, 0xEE));
}

TEST(cdASPI, ARequestTheLayerNeverGivesBackStaysItsOwn) {
  FakeAspi fake;
  fake.set(0, 0, 1, 0);
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  ASSERT_EQ(aspi.SelectDevice(0), 0);
  fake.set(1, 0, 1, 0);  // held for ever, aborts ignored
  TimedOut waits;
  aspi.SetWait(waits.Get());
  Bytes buffer(4 * kSector, 0xEE);
  EXPECT_EQ(aspi.ReadSectorsRAW(0, 4, buffer.data()), 5);
  EXPECT_EQ(fake.count(SC_ABORT_SRB), 1);
  // The status is still pending because even the abort did not bring the request back. Its memory
  // has to outlive the call, since the layer may write to it at any later time.
  EXPECT_EQ(aspi.LastResult()[0], SS_PENDING);
  // Completed late after all: into memory still alive, not into the caller's.
  fake.finishHeld();
  EXPECT_EQ(buffer, Bytes(4 * kSector, 0xEE));
}

TEST(cdASPI, TheOtherFamilyTakesTheLetterFromASuccessfulDiskInformationInRange) {
  FakeAspi fake;
  fake.set(0, 0, 1, 0);
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  // This version selects the way of finding letters that asks the layer for disk information. The
  // setting is not tied to this test, so it is put back at the end.
  platform::SetReportedVersion(1, 4, 10);
  struct Row {
    int status, number;
    const char* letter;
  };
  // The number counts from A: 2 is C and 25 is Z, while 26 and 255 are past the alphabet. With a
  // status other than 1 the number is ignored, even when it is in range.
  for (const Row& r : {Row{1, 2, "C"}, Row{1, 0, "A"}, Row{1, 25, "Z"}, Row{4, 2, ""},
                       Row{0x82, 2, ""}, Row{1, 26, ""}, Row{1, 255, ""}}) {
    fake.set(0, 0, r.status, r.number);
    EXPECT_EQ(aspi.DeviceChar(0), r.letter) << r.status << " " << r.number;
  }
  platform::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1);
}

TEST(cdASPI, LettersWhoseAddressIsUnknownMatchNoDevice) {
  // A letter that does not open, or does not tell its address, comes back all zeros: the
  // address of the image at adapter 0, target 0.
  AudioDisc disc({kSector});
  // The test proves something only if the real disc sits at target 0, the address that the zeros
  // would wrongly match.
  ASSERT_EQ(TargetOf(disc.Letter()), 0);
  auto closed =
      std::make_shared<RecordingDrive>([](const Bytes&) { return testutil::ScsiAnswer{}; });
  // One drive refuses to open and the other opens but answers with nothing, so each reaches the
  // unknown address by its own way.
  closed->refuseOpen = true;
  AttachedDrive unopened(closed, 'B');
  auto mute = std::make_shared<RecordingDrive>([](const Bytes&) { return testutil::ScsiAnswer{}; });
  AttachedDrive noAddress(mute, 'C');
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  int32_t index = IndexOfTarget(aspi, aspi.DeviceCount(), 0);
  ASSERT_GE(index, 0);
  EXPECT_EQ(aspi.DeviceChar(index), std::string(1, disc.Letter()));
}

TEST(cdASPI, AMediumChangeIsAskedAgainOnce) {
  AudioDisc disc({8 * kSector});
  cdASPI aspi;
  ASSERT_EQ(aspi.InitMe(), 0);
  ASSERT_EQ(aspi.SelectDevice(IndexOfTarget(aspi, aspi.DeviceCount(), TargetOf(disc.Letter()))), 0);
  disc.Faults()->ChangeMedium();
  EXPECT_TRUE(aspi.IsDiscPresent());
  // The first change was used up by the call above, so a new one is needed to see GetTOC ask
  // again.
  disc.Faults()->ChangeMedium();
  cTOCRef toc;
  EXPECT_EQ(aspi.GetTOC(toc), 0);
  // A drive without a disc fails TEST UNIT READY, and the sense says why.
  disc.Faults()->OpenTray();
  EXPECT_FALSE(aspi.IsDiscPresent());
  EXPECT_EQ(aspi.LastResult()[0], SS_ERR);
  // The sense data start at byte 1 of the result, behind the request's status. The low four bits
  // of sense byte 2 are the sense key, and 2 means not ready.
  EXPECT_EQ(aspi.LastResult()[1 + 2] & 0x0F, 0x02);
}

}  // namespace corvane
