/*
 * Drives cdSPTI against scripted drives, checking both the bytes it sends and what it makes of the
 * replies. An AttachedDrive puts a RecordingDrive under a letter, InitMe finds it by scanning, and
 * SelectDevice picks one by index before commands such as GetTOC can reach it. Each script is a
 * function from command block to ScsiAnswer, while the drive's request list keeps what was sent.
 * That list also holds the INQUIRY of the scan, so tests that count or inspect later requests
 * clear it first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom/cdSPTI.h"
#include "fixtures/RecordingDrive.h"

namespace corvane {

using testutil::AttachedDrive;
using testutil::RecordingDrive;
using testutil::ScsiAnswer;
using Bytes = std::vector<uint8_t>;

namespace {

// Fourteen bytes, the sense length that each request announces, so the whole of it can be compared
// with what LastResult keeps.
const Bytes kNoMedium = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00};

// The reply is 76 bytes long, the allocation length (0x4C) that the scan asks for. The copies take
// exactly 8, 16 and 4 characters whatever the strings hold, so callers must pad with blanks; a
// shorter literal would be read past its end.
Bytes InquiryReply(const char* vendor8, const char* product16, const char* rev4) {
  Bytes r(76, 0);
  r[0] = 0x05;  // CD/DVD device
  std::memcpy(&r[8], vendor8, 8);
  std::memcpy(&r[16], product16, 16);
  std::memcpy(&r[32], rev4, 4);
  return r;
}

// A drive holding a disc of `tracks` audio tracks of 1000 sectors each, numbered from
// `first` on.
RecordingDrive::Script Disc(int tracks, const char* vendor = "ACME    ", int first = 1) {
  // Captures by value because the script outlives this call. For `vendor` that copies only the
  // pointer, so it must point to text that lives as long as the drive, as a literal does.
  return [=](const Bytes& cdb) {
    ScsiAnswer a;
    switch (cdb[0]) {
      case 0x12:
        a.data = InquiryReply(vendor, "CD-ROM ONE      ", "1.0 ");
        break;
      case 0x43: {
        // A 4-byte header and 8 bytes for each descriptor, with one descriptor more than there are
        // tracks for the lead-out: 3 tracks give 36 bytes.
        a.data = Bytes(4 + 8 * (tracks + 1), 0);
        a.data[2] = uint8_t(first);
        a.data[3] = uint8_t(first + tracks - 1);
        // Runs one step past the last track to write the lead-out, numbered 0xAA. With 3 tracks
        // the starts are 0, 1000, 2000 and, for the lead-out, 3000.
        for (int i = 0; i <= tracks; ++i) {
          uint8_t* d = &a.data[4 + 8 * i];
          d[1] = 0x10;
          d[2] = i == tracks ? 0xAA : uint8_t(first + i);
          uint32_t lba = uint32_t(i * 1000);
          // High byte first, as SCSI orders its numbers: 1000 becomes 00 00 03 E8.
          d[4] = uint8_t(lba >> 24), d[5] = uint8_t(lba >> 16), d[6] = uint8_t(lba >> 8),
          d[7] = uint8_t(lba);
        }
        break;
      }
      case 0xBE:
        a.data = Bytes(2352 * 4, 0x5A);
        break;
      // Other commands, such as TEST UNIT READY, get the default answer, which cdSPTI takes as
      // success without data.
      default:
        break;
    }
    return a;
  };
}

// The order of the members matters: `attached` is built from `drive`, and `spti`, declared last,
// is destroyed first, while its drive is still attached.
struct SptiDrive : ::testing::Test {
  std::shared_ptr<RecordingDrive> drive = std::make_shared<RecordingDrive>(Disc(3));
  AttachedDrive attached{drive, 'R'};
  cdSPTI spti;

  // A failed ASSERT leaves only this helper, not the calling test. The final clear drops the
  // INQUIRY, so tests see just their own requests.
  void Init() {
    ASSERT_EQ(spti.InitMe(), 0);
    ASSERT_EQ(spti.SelectDevice(0), 0);
    drive->requests.clear();
  }
  // Needs at least one recorded request, since back() on an empty list is undefined.
  const testutil::RecordedRequest& Last() { return drive->requests.back(); }
};

}  // namespace

TEST_F(SptiDrive, ScansDrivesInLetterOrderAndNamesThemFromInquiry) {
  auto second = std::make_shared<RecordingDrive>(Disc(1, "ZED     "));
  AttachedDrive other(second, 'Q');
  auto locked = std::make_shared<RecordingDrive>(Disc(1));
  // A drive that cannot be opened must take no index. P would sort first, so listing it would push
  // Q to 1 and R to 2.
  locked->refuseOpen = true;
  AttachedDrive skipped(locked, 'P');

  ASSERT_EQ(spti.InitMe(), 0);
  ASSERT_EQ(spti.DeviceCount(), 2);
  EXPECT_EQ(spti.DeviceChar(0), "Q");
  EXPECT_EQ(spti.DeviceChar(1), "R");
  // The padding blanks of the INQUIRY fields stay.
  EXPECT_EQ(spti.DeviceName(0), "ZED      CD-ROM ONE       1.0 ");
  EXPECT_EQ(drive->openAccess, GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(drive->requests[0].cdb, (Bytes{0x12, 0, 0, 0, 0x4C, 0}));
  EXPECT_EQ(drive->requests[0].sptd.DataTransferLength, 76u);
}

// The drive opens but its INQUIRY fails. It must still be listed, and the two blanks expected as
// its name are the separators between three empty fields.
TEST_F(SptiDrive, FailedInquiryLeavesEmptyNames) {
  auto mute = std::make_shared<RecordingDrive>([](const Bytes&) {
    ScsiAnswer a;
    a.platformFails = true;
    return a;
  });
  AttachedDrive m(mute, 'M');
  ASSERT_EQ(spti.InitMe(), 0);
  EXPECT_EQ(spti.DeviceChar(0), "M");
  EXPECT_EQ(spti.DeviceName(0), "  ");
}

TEST_F(SptiDrive, EveryRequestCarriesTheSamePassThroughRecord) {
  Init();
  cTOCRef toc;
  Bytes buf(9408);
  spti.GetTOC(toc);
  spti.ReadSectorsRAW(0, 4, buf.data());
  spti.IsDiscPresent();
  spti.OpenCD();
  for (auto& r : drive->requests) {
    EXPECT_EQ(r.code, 0x4D014u);
    EXPECT_EQ(r.sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(r.sptd.SenseInfoLength, 14);
    EXPECT_EQ(r.sptd.DataIn, 1);
    EXPECT_EQ(r.sptd.TimeOutValue, 5u);
    // The fields are unsigned, so a sum of zero means that each of them is zero.
    EXPECT_EQ(r.sptd.PathId + r.sptd.TargetId + r.sptd.Lun, 0);
    // The sense area has to start behind the record and fit inside the buffer. The offset is
    // compared with >= because alignment may leave a gap between the two.
    EXPECT_GE(r.sptd.SenseInfoOffset, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_GE(r.inSize, r.sptd.SenseInfoOffset + 14);
    EXPECT_EQ(r.inSize, r.outSize);
    EXPECT_EQ(r.sptd.CdbLength, r.cdb.size());
  }
}

TEST_F(SptiDrive, CommandBlocksAreByteExact) {
  Init();
  Bytes buf(9408);
  struct Row {
    const char* name;
    std::function<void()> call;
    Bytes cdb;
    uint32_t transfer;
  };
  cTOCRef toc;
  // The READ TOC length 0x0324 is 804, a header of 4 bytes plus 100 descriptors of 8: 99 tracks
  // and the lead-out. Block -150 goes out in two's complement as FF FF FF 6A, and the count
  // 0x10203 fills all three of its bytes, so a dropped high byte would show.
  Row rows[] = {
      {"READ TOC", [&] { spti.GetTOC(toc); }, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804},
      {"READ CD",
       [&] { spti.ReadSectorsRAW(0x01020304, 4, buf.data()); },
       {0xBE, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 4, 0xF8, 0, 0},
       9408},
      {"READ CD 24-bit count",
       [&] { spti.ReadSectorsRAW(-150, 0x10203, buf.data()); },
       {0xBE, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0x01, 0x02, 0x03, 0xF8, 0, 0},
       0x10203u * 2352},
      {"TEST UNIT READY", [&] { spti.IsDiscPresent(); }, {0, 0, 0, 0, 0, 0}, 0},
      {"eject", [&] { spti.OpenCD(); }, {0x1B, 0, 0, 0, 0x02, 0}, 0},
      {"load", [&] { spti.CloseCD(); }, {0x1B, 0, 0, 0, 0x03, 0}, 0},
  };
  for (auto& row : rows) {
    drive->requests.clear();
    row.call();
    // Stops here unless exactly one request went out, which also keeps Last() from reading an
    // empty list.
    ASSERT_EQ(drive->requests.size(), 1u) << row.name;
    EXPECT_EQ(Last().cdb, row.cdb) << row.name;
    EXPECT_EQ(Last().sptd.DataTransferLength, row.transfer) << row.name;
  }
}

TEST_F(SptiDrive, TableOfContentsHasTracksAndLeadOut) {
  Init();
  cTOCRef toc;
  ASSERT_EQ(spti.GetTOC(toc), 0);
  // The lead-out counts as an entry, so three tracks give 4. Entries are numbered from 1.
  ASSERT_EQ(toc->TrackCount(), 4);
  EXPECT_EQ(toc->Track(4)->TrackNumber(), 0xAA);
  EXPECT_EQ(toc->Track(4)->StartLBA(), 3000);
  EXPECT_EQ(toc->Track(2)->StartLBA(), 1000);
  EXPECT_TRUE(toc->HoldsTrack(1));
}

// Entries follow the track number, not the position of the descriptor in the reply. Numbering by
// position would put track 2 into entry 1.
TEST(cdSPTI, ADiscThatStartsAtTrackTwoHasItsDescriptorsFromTrackTwoOn) {
  auto later = std::make_shared<RecordingDrive>(Disc(3, "ACME    ", 2));
  AttachedDrive attached(later, 'Q');
  cdSPTI spti;
  ASSERT_EQ(spti.InitMe(), 0);
  ASSERT_EQ(spti.SelectDevice(0), 0);
  cTOCRef toc;
  ASSERT_EQ(spti.GetTOC(toc), 0);
  // Entries 2 to 4 are tracks 2 to 4, entry 5 the lead-out; entry 1 holds no track.
  ASSERT_EQ(toc->TrackCount(), 5);
  EXPECT_FALSE(toc->HoldsTrack(1));
  for (int32_t t = 2; t <= 4; ++t) {
    EXPECT_TRUE(toc->HoldsTrack(t)) << t;
    EXPECT_EQ(toc->Track(t)->StartLBA(), (t - 2) * 1000) << t;
  }
  EXPECT_EQ(toc->Track(5)->TrackNumber(), 0xAA);
  EXPECT_EQ(toc->Track(5)->StartLBA(), 3000);
  EXPECT_FALSE(toc->HoldsTrack(5)) << "the lead-out is no track";
}

TEST(cdSPTI, CheckConditionIsAFailureAndKeepsTheSense) {
  auto empty = std::make_shared<RecordingDrive>([](const Bytes& cdb) {
    ScsiAnswer a;
    // INQUIRY has to succeed with the default answer, so that only the later commands run into the
    // check condition.
    if (cdb[0] == 0x12) return a;
    a.status = 0x02;
    a.sense = kNoMedium;
    a.data = Bytes(9408, 0xEE);  // a drive that fails must not hand out a buffer as audio
    return a;
  });
  AttachedDrive e(empty, 'N');
  cdSPTI spti;
  ASSERT_EQ(spti.InitMe(), 0);
  ASSERT_EQ(spti.SelectDevice(0), 0);
  EXPECT_FALSE(spti.IsDiscPresent());
  // LastResult holds the status of this call in byte 0 and the sense behind it, in bytes 1 to 14.
  EXPECT_EQ(spti.LastResult()[0], 0);
  EXPECT_EQ(Bytes(spti.LastResult().begin() + 1, spti.LastResult().begin() + 15), kNoMedium);
  cTOCRef toc;
  EXPECT_EQ(spti.GetTOC(toc), 4);
  EXPECT_EQ(toc, nullptr);
  Bytes buf(9408);
  EXPECT_EQ(spti.ReadSectorsRAW(0, 4, buf.data()), 5);
  EXPECT_EQ(spti.OpenCD(), 4);
  EXPECT_EQ(spti.CloseCD(), 4);
}

// The reply has room for 99 tracks and the lead-out. A last track of 100 would need 4 + 8 * 101 =
// 812 bytes, more than the 804 asked for, and 0 lies below the first track, which the fill value
// makes 0x11. GetTOC must refuse before it walks the descriptors.
TEST(cdSPTI, LastTrackBeyondTheReplyIsRefused) {
  for (uint8_t last : {0, 100, 255}) {
    auto odd = std::make_shared<RecordingDrive>([last](const Bytes& cdb) {
      ScsiAnswer a;
      if (cdb[0] == 0x43) {
        a.data = Bytes(804, 0x11);
        a.data[3] = last;
      }
      return a;
    });
    AttachedDrive o(odd, 'O');
    cdSPTI spti;
    ASSERT_EQ(spti.InitMe(), 0);
    ASSERT_EQ(spti.SelectDevice(0), 0);
    cTOCRef toc;
    EXPECT_EQ(spti.GetTOC(toc), 4) << int(last);
  }
}

TEST_F(SptiDrive, NothingIsSentWithoutASelectedDrive) {
  ASSERT_EQ(spti.InitMe(), 0);
  // InitMe has already sent its INQUIRY; without this the check for an empty list would fail.
  drive->requests.clear();
  cTOCRef toc;
  EXPECT_EQ(spti.GetTOC(toc), 9);
  EXPECT_EQ(spti.OpenCD(), 9);
  EXPECT_EQ(spti.CloseCD(), 9);
  EXPECT_FALSE(spti.IsDiscPresent());
  EXPECT_TRUE(drive->requests.empty());
  EXPECT_EQ(spti.SelectDevice(1), 3);
  EXPECT_EQ(spti.SelectDevice(-1), 3);
  EXPECT_EQ(spti.SelectDevice(0), 0);
  EXPECT_EQ(spti.SelectDevice(5), 3);  // the earlier selection stays
  EXPECT_TRUE(spti.IsDiscPresent());
}

TEST_F(SptiDrive, DeInitClosesEveryHandle) {
  Init();
  EXPECT_EQ(spti.DeInitMe(), 0);
  EXPECT_EQ(spti.DeviceCount(), 0);
  // An index that is no longer held gives an empty string, not an error.
  EXPECT_EQ(spti.DeviceChar(0), "");
}

TEST(cdSPTI, NoDriveMeansUnusable) {
  cdSPTI spti;
  EXPECT_EQ(spti.InitMe(), 4);
  EXPECT_EQ(spti.DeviceCount(), 0);
}

TEST(cdSPTI, AMediumChangeIsAskedAgainOnce) {
  const Bytes kMediumChanged = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0x00};
  // The same condition in the other sense layout: key and code sit in bytes 1 and 2 here, but in
  // bytes 2 and 12 above, so the retry has to look at the layout first.
  const Bytes kMediumChangedDescriptor = {0x72, 0x06, 0x28, 0x00, 0, 0, 0, 0};
  struct Row {
    Bytes sense;  // answered to the first `times` commands after INQUIRY
    int times;
    int32_t toc;  // GetTOC's answer
    size_t sent;  // READ TOC requests
  };
  // One medium change is absorbed by a second READ TOC. Two in a row use up that single retry, so
  // GetTOC fails with 4 after 2 requests. A missing medium is not asked again at all and fails
  // after 1.
  for (const Row& r : {Row{kMediumChanged, 1, 0, 2}, Row{kMediumChangedDescriptor, 1, 0, 2},
                       Row{kMediumChanged, 2, 4, 2}, Row{kNoMedium, 1, 4, 1}}) {
    int left = r.times;
    // `left` and `r` are captured by reference, so the test can arm the script again, while `disc`
    // is owned by the script.
    auto drive = std::make_shared<RecordingDrive>([&, disc = Disc(2)](const Bytes& cdb) {
      // INQUIRY must not use up `left`, or the scan would swallow the failure meant for GetTOC.
      if (cdb[0] == 0x12 || left == 0) return disc(cdb);
      --left;
      ScsiAnswer a;
      a.status = 0x02;
      a.sense = r.sense;
      return a;
    });
    AttachedDrive attached(drive, 'U');
    cdSPTI spti;
    ASSERT_EQ(spti.InitMe(), 0);
    ASSERT_EQ(spti.SelectDevice(0), 0);
    drive->requests.clear();
    cTOCRef toc;
    EXPECT_EQ(spti.GetTOC(toc), r.toc) << r.times;
    EXPECT_EQ(drive->requests.size(), r.sent) << r.times;
    // GetTOC has counted this down to zero. Arming it again puts IsDiscPresent through the same
    // failures, so it succeeds in just the rows where GetTOC did.
    left = r.times;
    EXPECT_EQ(spti.IsDiscPresent(), r.toc == 0) << r.times;
  }
}

}  // namespace corvane
