/*
 * Exercises the CD transport on its two ways to a drive, SCSI pass-through and ASPI, from choosing
 * the path and finding a drive's ID to sending commands and reading back their sense. Recording
 * drives capture pass-through requests and answer as told, generated disc images answer on both
 * paths, and a fake ASPI layer plays one that holds commands or ignores aborts. Replaced wait
 * functions make time-outs immediate. Several tests change the drive table or the reported Windows
 * version, which outlive a transport, and put them back at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "drivectl/cCDROM.h"
#include "fixtures/AspiLibrary.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/RecordingDrive.h"
#include "fixtures/TestUtil.h"
#include "fixtures/TocDisc.h"
#include "platform/aspi/Aspi.h"
#include "platform/devices/DriveFaults.h"
#include "platform/devices/DriveTable.h"

namespace corvane {

using testutil::AspiLibrary;
using testutil::AttachedDrive;
using testutil::FakeAspi;
using testutil::RecordingDrive;
using testutil::ScsiAnswer;
using testutil::TocDisc;

namespace {

const uint8_t kTestUnitReady[6] = {};
// INQUIRY asking for 36 bytes, the size of the reply buffers used with it.
const uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};

std::shared_ptr<RecordingDrive> Recording(ScsiAnswer answer = {}) {
  // The answer is captured by value and given to every command. A test that changes the answer
  // midway needs its own lambda, capturing by reference.
  return std::make_shared<RecordingDrive>([answer](const std::vector<uint8_t>&) { return answer; });
}

ScsiAnswer CheckCondition(uint8_t keyByte, uint8_t asc, uint8_t ascq) {
  ScsiAnswer a;
  // Status 2 is CHECK CONDITION. In fixed-format sense (0x70) the key is the low half of byte 2,
  // and bytes 12 and 13 hold ASC and ASCQ. The whole of byte 2 is passed in, so that a test can
  // set the flag bits above the key.
  a.status = 2;
  a.sense = std::vector<uint8_t>(18, 0);
  a.sense[0] = 0x70;
  a.sense[2] = keyByte;
  a.sense[12] = asc;
  a.sense[13] = ascq;
  return a;
}

// Waits that let the time pass at once: the first wait times out, later ones wait for
// real (the abort's, which a sound layer answers at once). The time asked is kept.
struct Waits {
  std::vector<uint32_t> plain, serving;
  bool timeOutAll = false;
  cCDROM::Waits Get() {
    auto wait = [this](std::vector<uint32_t>& asked, HANDLE event, uint32_t ms) {
      asked.push_back(ms);
      // The time is recorded first, so a total of 1 over both lists means this is the first wait.
      if (timeOutAll || plain.size() + serving.size() == 1) return WAIT_TIMEOUT;
      return WaitForSingleObject(event, ms);
    };
    // Both functions point back to this object, which must therefore outlive their use. Assigning
    // a fresh Waits to it clears the lists, and the next wait times out again.
    return {[=, this](HANDLE e, uint32_t ms) { return wait(plain, e, ms); },
            [=, this](HANDLE e, uint32_t ms) { return wait(serving, e, ms); }};
  }
};

// A drive whose handles are counted as they open and close.
class CountedDrive : public platform::Drive {
 public:
  std::unique_ptr<platform::DriveHandle> Open(uint32_t access, uint32_t* error) override {
    auto inner = inner_->Open(access, error);
    // An open that fails is not counted, so opens and closes match when every handle has been
    // released.
    if (!inner) return nullptr;
    ++opens;
    return std::make_unique<Handle>(std::move(inner), closes);
  }
  int opens = 0, closes = 0;

 private:
  class Handle : public platform::DriveHandle {
   public:
    Handle(std::unique_ptr<platform::DriveHandle> inner, int& closes)
        : inner_(std::move(inner)), closes_(closes) {}
    ~Handle() override { ++closes_; }
    bool Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned, uint32_t* error) override {
      return inner_->Control(code, in, inSize, out, outSize, returned, error);
    }

   private:
    std::unique_ptr<platform::DriveHandle> inner_;
    // Refers to the drive's own counter, so the drive must outlive its handles; the test keeps a
    // shared pointer to it.
    int& closes_;
  };
  std::shared_ptr<RecordingDrive> inner_ = Recording();
};

}  // namespace

TEST(cCDROM, MSF2LBAAndLShift) {
  struct Msf {
    int32_t m, s, f;
    bool positive;
    int32_t lba;
  };
  // The address is m * 4500 + s * 75 + f - 150. From minute 90 on, 450150 is subtracted instead,
  // unless a positive result is asked for: 99:59:74 is frame 449999 and gives -151, while 90:00:00
  // gives -45150, or 404850 when positive.
  for (const Msf& c :
       {Msf{0, 2, 0, false, 0}, Msf{0, 0, 0, false, -150}, Msf{3, 0, 0, false, 13350},
        Msf{89, 59, 74, false, 404849}, Msf{90, 0, 0, false, 90 * 4500 - 450150},
        Msf{90, 0, 0, true, 404850}, Msf{99, 59, 74, false, -151}})
    EXPECT_EQ(cCDROM::MSF2LBA(c.m, c.s, c.f, c.positive), c.lba) << c.m << ":" << c.s << ":" << c.f;
  struct Shift {
    int32_t value, bits, result;
  };
  // A negative count leaves the value alone, a count of 32 or more gives 0, and bits pushed past
  // the top are dropped: 0x40000001 shifted by 1 keeps 0x80000002.
  for (const Shift& c : {Shift{1, 0, 1}, Shift{1, -3, 1}, Shift{1, 31, INT32_MIN}, Shift{1, 32, 0},
                         Shift{5, 99, 0}, Shift{0x40000001, 1, int32_t(0x80000002u)},
                         Shift{-1, 4, -16}, Shift{0x12345678, 8, 0x34567800}})
    EXPECT_EQ(cCDROM::LShift(c.value, c.bits), c.result) << c.value << " << " << c.bits;
}

TEST(cCDROM, ChoosesPassThroughWhereItWorksAndASPIWhenForced) {
  auto drive = Recording();
  AttachedDrive attached(drive, 'B');
  cCDROM transport;
  EXPECT_FALSE(transport.ASPIChosen());
  // Forcing ASPI first shows that the later call with false really goes back to pass-through.
  EXPECT_TRUE(transport.ChooseInterface(true));
  EXPECT_TRUE(transport.ASPIChosen());
  EXPECT_TRUE(drive->requests.empty());  // pass-through not even tried

  EXPECT_TRUE(transport.ChooseInterface(false));
  EXPECT_FALSE(transport.ASPIChosen());
  // The pass-through test: TEST UNIT READY to the first CD drive, 10 seconds.
  ASSERT_EQ(drive->requests.size(), 1u);
  const auto& r = drive->requests[0];
  EXPECT_EQ(r.cdb, std::vector<uint8_t>(6, 0));
  EXPECT_EQ(r.sptd.TimeOutValue, 10u);
  EXPECT_EQ(r.sptd.DataIn, 1);
  EXPECT_EQ(r.sptd.DataTransferLength, 0u);
}

TEST(cCDROM, WithoutAnyPathTheChoiceFails) {
  // The library path leads nowhere, so ASPI cannot load for the whole test, and the success at the
  // end can come from pass-through alone.
  AspiLibrary hidden({"/nonexistent/libwnaspi32.so"});
  {
    ScsiAnswer fails;
    // Here the request itself fails, unlike a CHECK CONDITION, where the command reached the drive
    // and was answered.
    fails.platformFails = true;
    AttachedDrive attached(Recording(fails), 'B');
    cCDROM transport;
    EXPECT_FALSE(transport.ChooseInterface(false));
    EXPECT_FALSE(transport.ChooseInterface(true));
    EXPECT_FALSE(transport.ASPIChosen());
  }
  // A drive that turns the command down still shows that the path works.
  AttachedDrive attached(Recording(CheckCondition(0x02, 0x3A, 0)), 'B');
  // Key 2 with ASC 0x3A is a drive without a disc, an ordinary state when the path is being
  // chosen.
  cCDROM transport;
  EXPECT_TRUE(transport.ChooseInterface(false));
}

TEST(cCDROM, NoCDDriveAtAllRaises) {
  testutil::TempDir noDrives;
  // Scanning an empty directory leaves the drive table without CD drives; the rescan at the end
  // restores it for the tests that follow.
  platform::RescanOpticalDrives(noDrives.Path());
  cCDROM transport;
  corvane::Error e = testutil::Raised([&] { transport.ChooseInterface(false); });
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(e.Source(), "cCDROM");
  platform::RescanOpticalDrives();
}

TEST(cCDROM, PassThroughCommandsAndTheirSense) {
  // Only the low four bits are the key: 0xF6 must be read as 6.
  ScsiAnswer answer = CheckCondition(0xF6, 0x28, 0x01);  // key 6 under flag bits
  // Captured by reference, so that the assignments to answer further down change what the drive
  // replies.
  auto drive =
      std::make_shared<RecordingDrive>([&](const std::vector<uint8_t>&) { return answer; });
  AttachedDrive attached(drive, 'R');
  cCDROM transport;
  uint8_t buffer[36];
  struct Case {
    bool wfe;
    int32_t dir;
    uint32_t timeOut, seconds;
    uint8_t dataIn;
  };
  // Direction 8 reads from the drive (DataIn 1) and 16 writes to it (DataIn 0). A time-out of 0
  // becomes 10 seconds, and with the wait flag the given 7 is replaced by 9999.
  for (const Case& c : {Case{false, 8, 0, 10, 1}, Case{false, 8, 7, 7, 1},
                        Case{true, 8, 7, 9999, 1}, Case{false, 16, 3, 3, 0}}) {
    drive->requests.clear();
    EXPECT_FALSE(
        transport.ExecCMD("R", kInquiry, 6, c.wfe, c.dir, buffer, sizeof buffer, c.timeOut));
    ASSERT_EQ(drive->requests.size(), 1u);
    const auto& r = drive->requests[0];
    EXPECT_EQ(r.code, IOCTL_SCSI_PASS_THROUGH_DIRECT);
    EXPECT_EQ(r.inSize, 88u);  // the record, and 32 bytes of its sense area
    EXPECT_EQ(r.outSize, 88u);
    EXPECT_EQ(r.sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.sptd.SenseInfoLength, 31);
    // The sense area follows the 56-byte record, and 56 + 32 gives the 88 bytes above. The length
    // announced to the drive is one less than the area.
    EXPECT_EQ(r.sptd.SenseInfoOffset, 56u);
    EXPECT_EQ(r.sptd.CdbLength, 6);
    EXPECT_EQ(r.sptd.DataBuffer, buffer);
    EXPECT_EQ(r.sptd.DataTransferLength, sizeof buffer);
    EXPECT_EQ(r.sptd.DataIn, c.dataIn);
    EXPECT_EQ(r.sptd.TimeOutValue, c.seconds);
  }
  EXPECT_EQ(transport.LastSK(), 6);
  EXPECT_EQ(transport.LastASC(), 0x28);
  EXPECT_EQ(transport.LastASCQ(), 1);
  // Kept after a success too.
  answer = ScsiAnswer{};
  // The zero sense of a success replaces the 6/0x28 left by the loop. The lower-case letter must
  // reach the same drive.
  EXPECT_TRUE(transport.ExecCMD("r", kTestUnitReady, 6, false, 8, nullptr, 0, 5));
  EXPECT_EQ(transport.LastSK(), 0);
  EXPECT_EQ(transport.LastASC(), 0);
  answer.platformFails = true;
  EXPECT_FALSE(transport.ExecCMD("R", kTestUnitReady, 6, false, 8, nullptr, 0, 5));
}

TEST(cCDROM, IDsThatNameNoDriveAnswerFalse) {
  auto drive = Recording();
  AttachedDrive attached(drive, 'R');
  cCDROM transport;
  // In turn: nothing, two letters, a digit, a bare colon, and a letter with no drive behind it.
  for (const char* id : {"", "RS", "1", ":", "Q"})
    EXPECT_FALSE(transport.ExecCMD(id, kTestUnitReady, 6, false, 8, nullptr, 0, 5)) << id;
  EXPECT_TRUE(drive->requests.empty());
  // A command block must have 1 to 16 bytes, 16 being the room in the pass-through record, and a
  // null buffer may not come with a length. Such calls are refused before anything reaches the
  // drive.
  uint8_t cdb[17] = {};
  EXPECT_FALSE(transport.ExecCMD("R", cdb, 17, false, 8, nullptr, 0, 5));
  EXPECT_FALSE(transport.ExecCMD("R", cdb, 0, false, 8, nullptr, 0, 5));
  EXPECT_FALSE(transport.ExecCMD("R", cdb, 6, false, 8, nullptr, 8, 5));
  EXPECT_TRUE(drive->requests.empty());

  TocDisc disc({{0}}, 300);
  ASSERT_TRUE(transport.ChooseInterface(true));
  // On this path an ID has exactly two bytes, so even "R", valid for pass-through above, is
  // refused.
  for (const char* id : {"", "R", "ABC"})
    EXPECT_FALSE(transport.ExecCMD(id, kTestUnitReady, 6, false, 8, nullptr, 0, 5)) << id;
  EXPECT_EQ(transport.DrvIDFromDrvChr(""), "");
  EXPECT_EQ(transport.DrvIDFromDrvChr("R"), "");  // a CD drive, but on no ASPI adapter
}

TEST(cCDROM, HandlesAreClosedOnceAndOpenedAgainAfterGoodbye) {
  auto drive = std::make_shared<CountedDrive>();
  {
    cCDROM unused;  // a table never filled closes nothing
  }
  AttachedDrive attached(drive, 'R');
  {
    cCDROM transport;
    // Handles are opened by the first command, not by construction, so there is nothing to close
    // yet.
    transport.Goodbye();
    EXPECT_EQ(drive->opens, 0);
    EXPECT_TRUE(transport.ExecCMD("R", kTestUnitReady, 6, false, 8, nullptr, 0, 5));
    EXPECT_TRUE(transport.ExecCMD("R", kTestUnitReady, 6, false, 8, nullptr, 0, 5));
    // The second command reused the handle of the first.
    EXPECT_EQ(drive->opens, 1);
    transport.Goodbye();
    EXPECT_EQ(drive->closes, 1);
    // A repeated Goodbye must not close the handle again.
    transport.Goodbye();
    EXPECT_EQ(drive->closes, 1);
    EXPECT_TRUE(transport.ExecCMD("R", kTestUnitReady, 6, false, 8, nullptr, 0, 5));
    EXPECT_EQ(drive->opens, 2);
  }
  // The handle opened after Goodbye is closed by the transport's destructor.
  EXPECT_EQ(drive->closes, 2);
}

TEST(cCDROM, DriveIDsOnBothPathsIgnoreLetterCase) {
  TocDisc disc({{0}, {1000}}, 2000);
  std::string upper(1, disc.Letter()), lower(1, char(disc.Letter() + 32));
  cCDROM transport;
  ASSERT_TRUE(transport.ChooseInterface(false));
  // The ID keeps the case it was asked in, so the calls below have to accept a lower-case ID as
  // well.
  EXPECT_EQ(transport.DrvIDFromDrvChr(lower + ":\\"), lower);
  EXPECT_TRUE(transport.ExecCMD(lower, kTestUnitReady, 6, false, 8, nullptr, 0, 5));
  EXPECT_TRUE(transport.IsCDROM(lower));
  EXPECT_FALSE(transport.IsCDROM("Q:"));
  EXPECT_FALSE(transport.IsCDROM(""));

  ASSERT_TRUE(transport.ChooseInterface(true));
  std::string id = transport.DrvIDFromDrvChr(upper);
  // Built from a list of characters, because the adapter byte is 0 and would end a C string at
  // once.
  ASSERT_EQ(id, std::string({'\0', char(disc.TargetId())}));
  EXPECT_EQ(transport.DrvIDFromDrvChr(lower), id);
  uint8_t reply[36] = {};
  EXPECT_TRUE(transport.ExecCMD(id, kInquiry, 6, false, 8, reply, sizeof reply, 5));
  // Bytes 8 to 15 of an INQUIRY reply hold the vendor name.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 8), 7), "CORVANE");
  // With the wait flag the wait serves the event loop, and ends with the command.
  EXPECT_TRUE(transport.ExecCMD(id, kTestUnitReady, 6, true, 8, nullptr, 0, 5));
  // A command the drive turns down, with its sense.
  const uint8_t readCd[12] = {0xBE, 0, 0x7F, 0, 0, 0, 0, 0, 1, 0x10, 0, 0};
  // The READ CD above asks for one block at 0x7F000000, far past the 2000 blocks of this disc. The
  // drive answers key 5, ASC 0x21: address out of range.
  uint8_t sector[2352];
  EXPECT_FALSE(transport.ExecCMD(id, readCd, 12, false, 8, sector, sizeof sector, 5));
  EXPECT_EQ(transport.LastSK(), 5);
  EXPECT_EQ(transport.LastASC(), 0x21);
}

TEST(cCDROM, TheFirstLetterWithAnAddressWins) {
  // The image answers at adapter 0, target 0: the address a letter whose request fails
  // would seem to have.
  TocDisc disc({{0}}, 300);
  // The test proves something only at target 0: there a zeroed reply from a failed request would
  // look just like this image's address.
  ASSERT_EQ(disc.TargetId(), 0);
  auto noAddress = Recording();
  AttachedDrive after(noAddress, char(disc.Letter() + 1));
  auto closed = Recording();
  closed->refuseOpen = true;
  AttachedDrive unopened(closed, char(disc.Letter() + 2));
  cCDROM transport;
  ASSERT_TRUE(transport.ChooseInterface(true));
  // Two zero bytes are a real address; an empty string means none was found.
  EXPECT_EQ(transport.DrvIDFromDrvChr(std::string(1, disc.Letter())), std::string(2, '\0'));
  EXPECT_EQ(transport.DrvIDFromDrvChr(std::string(1, char(disc.Letter() + 1))), "");
  EXPECT_EQ(transport.DrvIDFromDrvChr(std::string(1, char(disc.Letter() + 2))), "");
}

TEST(cCDROM, AnAspiCommandPastItsTimeOutIsAbortedAndNeverWrittenLater) {
  TocDisc disc({{0}}, 300);
  cCDROM transport;
  ASSERT_TRUE(transport.ChooseInterface(true));
  std::string id = transport.DrvIDFromDrvChr(std::string(1, disc.Letter()));
  ASSERT_EQ(id.size(), 2u);
  // Some sense to see untouched.
  const uint8_t bad[6] = {0xFF, 0, 0, 0, 0, 0};
  // 0xFF is no command the drive knows, so it leaves ASC 0x20, which the timed-out commands below
  // must not overwrite.
  EXPECT_FALSE(transport.ExecCMD(id, bad, 6, false, 8, nullptr, 0, 5));
  EXPECT_EQ(transport.LastASC(), 0x20);

  auto faults = platform::DriveFaults::Of(disc.Letter());
  faults->HoldCommands();
  Waits waits;
  transport.SetWaits(waits.Get());
  uint8_t reply[36];
  // The fill pattern makes any late write to the caller's buffer visible.
  std::memset(reply, 0xEE, sizeof reply);
  EXPECT_FALSE(transport.ExecCMD(id, kInquiry, 6, false, 8, reply, sizeof reply, 3));
  // The 3 seconds are waited as 3000 ms; after the time-out comes a second, bounded wait for the
  // abort.
  EXPECT_EQ(waits.plain, (std::vector<uint32_t>{3000, cCDROM::kAbortWaitMs}));
  EXPECT_EQ(transport.LastASC(), 0x20);

  // The wait flag waits serving the loop, as long as the time-out (0: 10 seconds).
  waits = Waits{};
  transport.SetWaits(waits.Get());
  EXPECT_FALSE(transport.ExecCMD(id, kTestUnitReady, 6, true, 8, nullptr, 0, 0));
  EXPECT_EQ(waits.serving, std::vector<uint32_t>{10000});
  EXPECT_EQ(waits.plain, std::vector<uint32_t>{cCDROM::kAbortWaitMs});

  // The drive answers again: the aborted commands run first and their answers go nowhere,
  // the INQUIRY's not into the caller's buffer.
  faults->ReleaseCommands();
  // Back to real waits, since the replaced ones would time out the first command again.
  transport.SetWaits({[](HANDLE e, uint32_t ms) { return WaitForSingleObject(e, ms); },
                      [](HANDLE e, uint32_t ms) { return WaitForSingleObject(e, ms); }});
  EXPECT_TRUE(transport.ExecCMD(id, kTestUnitReady, 6, false, 8, nullptr, 0, 5));
  // Checked only now: the command above finished behind the held ones, so a stray write would
  // already have happened.
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + sizeof reply), std::vector<uint8_t>(36, 0xEE));
}

TEST(cCDROM, ARequestTheLayerNeverGivesBackIsKeptAlive) {
  FakeAspi fake;
  platform::SetReportedVersion(1, 4, 10);  // letters from the disk information
  cCDROM transport;
  ASSERT_TRUE(transport.ChooseInterface(true));
  std::string id = transport.DrvIDFromDrvChr("A");  // the fake's drive is A:
  // Put back before the assertion, so that a failure there does not leave the other version to
  // later tests.
  platform::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1);
  ASSERT_EQ(id, std::string({'\0', '\3'}));

  fake.set(1, 0, 1, 0);  // hold every command, ignore aborts
  Waits waits;
  // The wait for the abort must run out as well, as this layer never signals it.
  waits.timeOutAll = true;
  transport.SetWaits(waits.Get());
  uint8_t reply[36];
  std::memset(reply, 0xEE, sizeof reply);
  EXPECT_FALSE(transport.ExecCMD(id, kInquiry, 6, false, 8, reply, sizeof reply, 1));
  EXPECT_EQ(fake.count(SC_ABORT_SRB), 1);
  EXPECT_EQ(waits.plain, (std::vector<uint32_t>{1000, cCDROM::kAbortWaitMs}));
  // The layer completes it after all: into memory still alive, not into the caller's.
  fake.finishHeld();
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + sizeof reply), std::vector<uint8_t>(36, 0xEE));

  // An abort the layer completes: the event it sets ends the bounded wait at once.
  fake.set(1, 1, 1, 0);
  // This also clears timeOutAll: the command's wait still times out, but the one for the abort is
  // real and returns on the event.
  waits = Waits{};
  transport.SetWaits(waits.Get());
  EXPECT_FALSE(transport.ExecCMD(id, kInquiry, 6, false, 8, reply, sizeof reply, 1));
  EXPECT_EQ(fake.count(SC_ABORT_SRB), 1);
}

TEST(cCDROM, TheDiskInformationLetterNeedsSuccessAndARange) {
  FakeAspi fake;
  platform::SetReportedVersion(1, 4, 10);  // the family without pass-through
  cCDROM transport;
  ASSERT_TRUE(transport.ChooseInterface(true));
  struct Case {
    int status, number;
    const char* asked;
    bool found;
  };
  for (const Case& c :
       {Case{1, 2, "C", true}, Case{1, 2, "c:\\", true}, Case{4, 0, "A", false},
        Case{1, 26, "A", false}, Case{1, 255, "A", false}, Case{1, 0, "B", false}}) {
    fake.set(0, 0, c.status, c.number);
    // A match gives the fake drive's address, adapter 0 and target 3.
    EXPECT_EQ(transport.DrvIDFromDrvChr(c.asked), c.found ? std::string({'\0', '\3'}) : "")
        << c.status << " " << c.number << " " << c.asked;
  }
  platform::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1);
}

TEST(cCDROM, TheOtherFamilyFindsImagesByTheirDiskInformation) {
  TocDisc disc({{0}}, 300);
  // Set before the transport chooses a path, because that choice depends on the reported version.
  platform::SetReportedVersion(1, 4, 10);
  {
    cCDROM transport;
    ASSERT_TRUE(transport.ChooseInterface(false));  // no pass-through there: ASPI it is
    EXPECT_TRUE(transport.ASPIChosen());
    // Asked in lower case, so this lookup must ignore case too.
    std::string id = transport.DrvIDFromDrvChr(std::string(1, char(disc.Letter() + 32)));
    EXPECT_EQ(id, std::string({'\0', char(disc.TargetId())}));
    EXPECT_TRUE(transport.ExecCMD(id, kTestUnitReady, 6, false, 8, nullptr, 0, 5));
  }
  // The block above has already destroyed the transport, so it lived entirely under the one
  // version.
  platform::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1);
}

}  // namespace corvane
