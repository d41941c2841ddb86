/*
 * Tests CD access by I/O control at two depths. The first half drives cdIOCTL directly over a
 * recording drive whose answers a test can replace, and checks the exact requests sent, how a
 * table reply becomes block addresses, and which codes come back when a reply is short or a
 * request fails. The second half reads whole tracks through DecAudioCD from a fake kernel that
 * answers the Linux ioctls. Both use the same small disc layout, and in both a drive must be
 * selected before the table or sectors can be had.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "cdrom/cdIOCTL.h"
#include "fixtures/FakeKernel.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/RecordingDrive.h"
#include "fixtures/StreamReading.h"
#include "fixtures/TestUtil.h"
#include "platform/devices/DriveTable.h"
#include "source/DecAudioCD.h"

namespace corvane {

using testutil::AttachedDrive;
using testutil::ControlAnswer;
using testutil::RecordedRequest;
using testutil::RecordingDrive;
using Bytes = std::vector<uint8_t>;

namespace {

// An address counts 75 frames a second and block 0 is at 0:02:00, so block = (m * 60 + s) * 75 + f
// - 150; track 2 at 0:10:00 is 750 - 150 = 600. Number 0xAA is the lead-out, which stands in the
// lists as a last entry.
struct Msf {
  uint8_t number, control, m, s, f;
};

// A READ TOC reply in the platform's record: the header, then one record per entry with
// its address in minutes, seconds and frames. `bytes` cuts what arrives (0: all of it).
Bytes TocReply(uint8_t first, uint8_t last, const std::vector<Msf>& entries, size_t bytes = 0) {
  Bytes r(4 + 8 * entries.size(), 0);
  // The length does not count its own two bytes: two tracks and the lead-out make 4 + 3 * 8 = 28
  // bytes, so 26 is stored.
  r[1] = uint8_t(r.size() - 2);
  r[2] = first;
  r[3] = last;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* d = &r[4 + 8 * i];
    d[1] = uint8_t(0x10 | entries[i].control);
    d[2] = entries[i].number;
    d[5] = entries[i].m, d[6] = entries[i].s, d[7] = entries[i].f;
  }
  // The cut comes last, so the header still announces the full length and only the bytes that
  // arrive are fewer. A reader that went by the header alone would run past the end.
  if (bytes) r.resize(bytes);
  return r;
}

// Tracks 1 and 2 at blocks 0 and 600, the lead-out at 790.
const std::vector<Msf> kTwoTracks = {{1, 0, 0, 2, 0}, {2, 0, 0, 10, 0}, {0xAA, 0, 0, 12, 40}};

// A drive that knows the CD-ROM requests only: it answers them as `answer` says.
struct IoctlDrive : ::testing::Test {
  // The drive below calls this member at each request instead of keeping a copy, so a test can
  // assign a new function even after Init and the next request gets it. Requests not named here,
  // such as eject, succeed with no data.
  std::function<ControlAnswer(const RecordedRequest&)> answer = [](const RecordedRequest& r) {
    ControlAnswer a{true, {}, 0};
    if (r.code == IOCTL_CDROM_READ_TOC) a.out = TocReply(1, 2, kTwoTracks);
    if (r.code == IOCTL_CDROM_RAW_READ) a.out = Bytes(r.outSize, 0x5A);
    if (r.code == IOCTL_DISK_GET_DRIVE_GEOMETRY) a.out = Bytes(sizeof(DISK_GEOMETRY), 0);
    return a;
  };
  std::shared_ptr<RecordingDrive> drive = std::make_shared<RecordingDrive>(
      [](const Bytes&) {
        return testutil::ScsiAnswer{0x02, {}, {}, false};
      },
      [this](const RecordedRequest& r) { return answer(r); });
  AttachedDrive attached{drive, 'R'};
  cdIOCTL ioctl;

  void Init() {
    ASSERT_EQ(ioctl.InitMe(), 0);
    ASSERT_EQ(ioctl.SelectDevice(0), 0);
    drive->requests.clear();
  }
};

Bytes Record(const RAW_READ_INFO& info) {
  const auto* p = reinterpret_cast<const uint8_t*>(&info);
  return Bytes(p, p + sizeof info);
}

}  // namespace

TEST_F(IoctlDrive, OpensEachDriveForReadingOnlyAndAsksItNothing) {
  auto locked =
      std::make_shared<RecordingDrive>([](const Bytes&) { return testutil::ScsiAnswer{}; });
  locked->refuseOpen = true;
  AttachedDrive skipped(locked, 'P');
  auto other =
      std::make_shared<RecordingDrive>([](const Bytes&) { return testutil::ScsiAnswer{}; });
  AttachedDrive q(other, 'Q');
  ASSERT_EQ(ioctl.InitMe(), 0);
  // Three drives are attached, but P refuses to open and is left out without a gap. Q gets index 0
  // and R index 1 although R was attached first, so the list follows the letters.
  ASSERT_EQ(ioctl.DeviceCount(), 2);
  EXPECT_EQ(ioctl.DeviceChar(0), "Q");
  EXPECT_EQ(ioctl.DeviceChar(1), "R");
  EXPECT_EQ(ioctl.DeviceName(1), "Generic CD-ROM drive v1");
  EXPECT_EQ(ioctl.DeviceChar(2), "");
  EXPECT_EQ(drive->openAccess, GENERIC_READ);
  EXPECT_TRUE(drive->requests.empty());
  EXPECT_TRUE(other->requests.empty());
}

TEST_F(IoctlDrive, WithoutSetUpOrASelectedDriveNothingIsSentAndTheAnswerIsNine) {
  Bytes buffer(4 * 2352, 0xEE);
  auto none = [&](const char* when) {
    SCOPED_TRACE(when);
    cTOCRef toc;
    EXPECT_EQ(ioctl.GetTOC(toc), 9);
    EXPECT_EQ(toc, nullptr);
    EXPECT_EQ(ioctl.ReadSectorsRAW(0, 4, buffer.data()), 9);
    EXPECT_EQ(ioctl.OpenCD(), 9);
    EXPECT_EQ(ioctl.CloseCD(), 9);
    EXPECT_FALSE(ioctl.IsDiscPresent());
    EXPECT_TRUE(drive->requests.empty());
    EXPECT_EQ(buffer, Bytes(4 * 2352, 0xEE));
  };
  none("before InitMe");
  ASSERT_EQ(ioctl.InitMe(), 0);
  none("before SelectDevice");
  // Only one drive is attached, so 0 is the only valid index. A refused index must not leave a
  // selection behind, which the next round of `none` checks.
  EXPECT_EQ(ioctl.SelectDevice(1), 3);
  EXPECT_EQ(ioctl.SelectDevice(-1), 3);
  none("after a refused selection");
  ASSERT_EQ(ioctl.SelectDevice(0), 0);
  ASSERT_EQ(ioctl.DeInitMe(), 0);
  none("after DeInitMe");
}

TEST_F(IoctlDrive, EveryOperationIsOneRequestWithThePlatformsRecords) {
  Init();
  Bytes buffer(9408);
  cTOCRef toc;
  struct Row {
    const char* name;
    std::function<void()> call;
    uint32_t code;
    Bytes in;
    uint32_t outSize;
  };
  // Offsets count 2,048 bytes a block although each sector delivers 2,352: block 1,000 gives
  // 2,048,000 with room for 4 * 2,352 = 9,408 bytes, and block -150 gives -307,200. The table
  // request leaves room for the largest reply, 4 + 100 * 8 = 804 bytes.
  const Row rows[] = {
      {"table", [&] { ioctl.GetTOC(toc); }, IOCTL_CDROM_READ_TOC, {}, 804},
      {"4 sectors from 1,000", [&] { ioctl.ReadSectorsRAW(1000, 4, buffer.data()); },
       IOCTL_CDROM_RAW_READ, Record({1000 * 2048, 4, CDDA}), 9408},
      // 1,048,576 blocks and more are 2^31 bytes and more: the offset needs 64 bits.
      {"past 2 GiB", [&] { ioctl.ReadSectorsRAW(1048576, 1, buffer.data()); }, IOCTL_CDROM_RAW_READ,
       Record({int64_t(1) << 31, 1, CDDA}), 2352},
      {"past 4 GiB", [&] { ioctl.ReadSectorsRAW(3000000, 2, buffer.data()); }, IOCTL_CDROM_RAW_READ,
       Record({6144000000, 2, CDDA}), 4704},
      {"before block 0", [&] { ioctl.ReadSectorsRAW(-150, 1, buffer.data()); },
       IOCTL_CDROM_RAW_READ, Record({-150 * 2048, 1, CDDA}), 2352},
      {"disc present", [&] { ioctl.IsDiscPresent(); }, IOCTL_DISK_GET_DRIVE_GEOMETRY, {}, 24},
      {"eject", [&] { ioctl.OpenCD(); }, IOCTL_DISK_EJECT_MEDIA, {}, 0},
      {"load", [&] { ioctl.CloseCD(); }, IOCTL_DISK_LOAD_MEDIA, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    drive->requests.clear();
    row.call();
    ASSERT_EQ(drive->requests.size(), 1u);
    const RecordedRequest& r = drive->requests[0];
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.in, row.in);
    EXPECT_EQ(r.inSize, row.in.size());
    EXPECT_EQ(r.outSize, row.outSize);
  }
}

TEST_F(IoctlDrive, TableRecordsInMinutesSecondsFramesBecomeBlockAddresses) {
  // The expected blocks worked out: 3:00:00 is 180 * 75 - 150 = 13,350, and 89:59:74 is 5,399 * 75
  // + 74 - 150 = 404,849, the last frame before the 90-minute rule applies. Control 4 on track 3
  // marks a data track.
  const std::vector<Msf> entries = {
      {1, 0, 0, 2, 0}, {2, 0, 3, 0, 0}, {3, 4, 89, 59, 74}, {0xAA, 0, 90, 0, 0}};
  answer = [&](const RecordedRequest&) { return ControlAnswer{true, TocReply(1, 3, entries), 0}; };
  Init();
  cTOCRef toc;
  ASSERT_EQ(ioctl.GetTOC(toc), 0);
  ASSERT_EQ(toc->TrackCount(), 4);
  EXPECT_EQ(toc->Track(1)->StartLBA(), 0);
  EXPECT_EQ(toc->Track(2)->StartLBA(), 13350);
  EXPECT_EQ(toc->Track(3)->StartLBA(), 404849);
  EXPECT_FALSE(toc->Track(3)->IsAudio());
  // From 90 minutes on the addresses are those before block 0.
  EXPECT_EQ(toc->Track(4)->StartLBA(), 90 * 4500 - 450150);
  EXPECT_EQ(toc->Track(4)->TrackNumber(), 0xAA);
}

TEST_F(IoctlDrive, ATableIsTakenOnlyWhenTheReplyHoldsAllOfIt) {
  std::vector<Msf> hundred;
  // Tracks come in pairs at the same address, since t / 2 drops the remainder: tracks 2 and 3 both
  // start at 1:02:00. The table is still accepted, so starts may be equal.
  for (uint8_t t = 1; t <= 99; ++t) hundred.push_back({t, 0, uint8_t(t / 2), 2, 0});
  hundred.push_back({0xAA, 0, 55, 0, 0});
  struct Row {
    const char* name;
    Bytes reply;
    int32_t answer;
    int32_t entries;
  };
  // A reply is whole when it holds last - first + 2 records after the header, the extra one for
  // the lead-out: tracks 1 to 2 need 28 bytes, and 20 or 25 are refused. At most 99 tracks fit the
  // record, so a last track of 100 or 0xFF is refused, as is a last track below the first.
  const Row rows[] = {
      {"two tracks", TocReply(1, 2, kTwoTracks), 0, 3},
      {"99 tracks: the whole record", TocReply(1, 99, hundred), 0, 100},
      {"last track 0xFF", TocReply(1, 0xFF, kTwoTracks), 4, 0},
      {"last track 100", TocReply(1, 100, hundred), 4, 0},
      {"no tracks", TocReply(0, 0, {}), 4, 0},
      {"last before first", TocReply(3, 2, kTwoTracks), 4, 0},
      {"the lead-out did not arrive", TocReply(1, 2, kTwoTracks, 4 + 2 * 8), 4, 0},
      {"half a record arrived", TocReply(1, 2, kTwoTracks, 4 + 2 * 8 + 5), 4, 0},
      {"only the header", TocReply(1, 2, kTwoTracks, 4), 4, 0},
      {"not even that", TocReply(1, 2, kTwoTracks, 3), 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    answer = [&](const RecordedRequest&) { return ControlAnswer{true, row.reply, 0}; };
    cdIOCTL fresh;
    ASSERT_EQ(fresh.InitMe(), 0);
    ASSERT_EQ(fresh.SelectDevice(0), 0);
    cTOCRef toc;
    EXPECT_EQ(fresh.GetTOC(toc), row.answer);
    EXPECT_EQ(toc ? toc->TrackCount() : 0, row.entries);
  }
}

TEST_F(IoctlDrive, FailedRequestsAnswerTheirCodes) {
  Init();
  answer = [](const RecordedRequest&) { return ControlAnswer{false, {}, ERROR_NOT_READY}; };
  Bytes buffer(9408);
  cTOCRef toc;
  EXPECT_EQ(ioctl.GetTOC(toc), 4);
  EXPECT_EQ(toc, nullptr);
  EXPECT_EQ(ioctl.ReadSectorsRAW(0, 4, buffer.data()), 5);
  EXPECT_FALSE(ioctl.IsDiscPresent());
  EXPECT_EQ(ioctl.OpenCD(), 4);
  EXPECT_EQ(ioctl.CloseCD(), 4);
  // A read that succeeds with fewer bytes than asked hands out nothing as audio.
  answer = [](const RecordedRequest& r) {
    return ControlAnswer{true, Bytes(r.outSize - 2352, 0x5A), 0};
  };
  EXPECT_EQ(ioctl.ReadSectorsRAW(0, 4, buffer.data()), 5);
  EXPECT_EQ(ioctl.ReadSectorsRAW(0, 0, buffer.data()), 5);
  EXPECT_EQ(ioctl.ReadSectorsRAW(0, 4, nullptr), 5);
}

// The machine's own drive, /dev/sr0, with a kernel that answers the CD-ROM ioctls as the
// Linux CD-ROM driver documents them.
class KernelDrive : public ::testing::Test {
 protected:
  static constexpr int32_t kLeadOut = 790;

  void SetUp() override {
    std::filesystem::create_directories(root_.File("dev"));
    testutil::WriteFile(root_.File("dev/sr0"), {});
    platform::RescanOpticalDrives(root_.Path());
    kernel_.answers[CDROMREADTOCHDR] = [](void* arg) {
      auto& h = *static_cast<cdrom_tochdr*>(arg);
      h.cdth_trk0 = 1;
      h.cdth_trk1 = 2;
      return 0;
    };
    kernel_.answers[CDROMREADTOCENTRY] = [this](void* arg) {
      auto& e = *static_cast<cdrom_tocentry*>(arg);
      entryFormats_.push_back(e.cdte_format);
      if (e.cdte_format != CDROM_MSF) return Fail(EINVAL);
      for (const Msf& t : kTwoTracks) {
        if (t.number != e.cdte_track) continue;
        e.cdte_adr = 1;
        e.cdte_ctrl = t.control;
        e.cdte_addr.msf = {t.m, t.s, t.f};
        return 0;
      }
      return Fail(EINVAL);
    };
    // As the driver: an address in either form, 1 to 75 frames of the disc.
    kernel_.answers[CDROMREADAUDIO] = [this](void* arg) {
      auto& ra = *static_cast<cdrom_read_audio*>(arg);
      int lba = ra.addr_format == CDROM_LBA ? ra.addr.lba
                : ra.addr_format == CDROM_MSF
                    ? (ra.addr.msf.minute * 60 + ra.addr.msf.second) * 75 + ra.addr.msf.frame - 150
                    : -1;
      if (ra.addr_format != CDROM_LBA && ra.addr_format != CDROM_MSF) return Fail(EINVAL);
      if (lba < 0 || ra.nframes <= 0 || ra.nframes > CD_FRAMES) return Fail(EINVAL);
      // One bad sector or one block past the end fails the whole request before anything is
      // copied. With sector 602 bad, a read of 600 to 603 fails but 600 to 601 works.
      if (lba + ra.nframes > kLeadOut || (lba <= badSector_ && badSector_ < lba + ra.nframes))
        return Fail(EIO);
      reads_ += 1;
      for (int i = 0; i < ra.nframes; ++i) {
        Bytes sector = Sector(lba + i);
        std::memcpy(ra.buf + i * CD_FRAMESIZE_RAW, sector.data(), sector.size());
      }
      return 0;
    };
    kernel_.answers[CDROM_DRIVE_STATUS] = [](void*) { return CDS_DISC_OK; };
    kernel_.answers[CDROMEJECT] = [](void*) { return 0; };
    kernel_.answers[CDROMCLOSETRAY] = [](void*) { return 0; };
  }
  // Without this scan the drive table would still refer to the temporary root after the fixture is
  // gone.
  void TearDown() override { platform::RescanOpticalDrives(); }

  static int Fail(int e) {
    errno = e;
    return -1;
  }
  static Bytes Sector(int32_t lba) {
    return testutil::PatternBytes(CD_FRAMESIZE_RAW, uint32_t(lba));
  }
  static Bytes Sectors(int32_t from, int32_t to) {
    Bytes all;
    for (int32_t lba = from; lba < to; ++lba) {
      Bytes s = Sector(lba);
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  }

  testutil::TempDir root_;
  FakeKernel kernel_;
  std::vector<int> entryFormats_;
  int reads_ = 0;
  // -1 means no bad sector: reads start at block 0 or later, so the range test can't match it.
  int badSector_ = -1;
};

TEST_F(KernelDrive, TheLinuxCdromIoctlsGiveTheTableAndEveryTrack) {
  DecAudioCD cd(DRIVE_ACCESS_IOCTL);
  ASSERT_EQ(cd.Access(), DRIVE_ACCESS_IOCTL);
  ASSERT_EQ(cd.DeviceCount(), 1);
  EXPECT_EQ(cd.DeviceChar(0), "D");
  ASSERT_TRUE(cd.SelectDevice(0));
  ASSERT_EQ(kernel_.opens.size(), 1u);
  EXPECT_EQ(kernel_.opens[0].flags & O_ACCMODE, O_RDONLY);

  EXPECT_TRUE(cd.DiscPresent());
  cTOCRef toc = cd.toc();
  ASSERT_TRUE(toc);
  ASSERT_EQ(toc->TrackCount(), 3);
  EXPECT_EQ(toc->Track(2)->StartLBA(), 600);
  EXPECT_EQ(toc->Track(3)->StartLBA(), kLeadOut);
  EXPECT_EQ(entryFormats_, (std::vector<int>{CDROM_MSF, CDROM_MSF, CDROM_MSF}));

  ASSERT_EQ(cd.OpenSource(1), STRM_OK);
  EXPECT_TRUE(testutil::ReadToEnd(cd).bytes == Sectors(0, 600));
  EXPECT_EQ(reads_, 150);  // four sectors a request
  ASSERT_EQ(cd.OpenSource(2), STRM_OK);
  testutil::Drained last = testutil::ReadToEnd(cd);
  EXPECT_EQ(last.code, STRM_END);
  // Track 2 has 190 sectors: 47 requests of four and a last one of two, because a request for 788
  // to 791 would cross the lead-out and fail.
  EXPECT_TRUE(last.bytes == Sectors(600, kLeadOut));

  EXPECT_TRUE(cd.OpenCD());
  EXPECT_TRUE(cd.CloseCD());
  EXPECT_EQ(std::count(kernel_.requests.begin(), kernel_.requests.end(), CDROMEJECT), 1);
  EXPECT_EQ(std::count(kernel_.requests.begin(), kernel_.requests.end(), CDROMCLOSETRAY), 1);
}

TEST_F(KernelDrive, AnUnreadableSectorEndsTheTrackAfterTheSectorsBeforeIt) {
  // Track 2 starts at 600, so the first request of four includes this sector and fails. The two
  // sectors before it must still arrive, which takes smaller reads, and the error names the block
  // on the disc, not the place in the track.
  badSector_ = 602;
  DecAudioCD cd(DRIVE_ACCESS_IOCTL);
  ASSERT_TRUE(cd.SelectDevice(0));
  ASSERT_EQ(cd.OpenSource(2), STRM_OK);
  testutil::Drained read = testutil::ReadToEnd(cd);
  EXPECT_EQ(read.code, STRM_READ_ERROR);
  EXPECT_EQ(cd.ReadErrorSector(), 602);
  EXPECT_TRUE(read.bytes == Sectors(600, 602));
}

TEST_F(KernelDrive, ADriveWithoutADisc) {
  kernel_.answers[CDROM_DRIVE_STATUS] = [](void*) { return CDS_NO_DISC; };
  // Selecting a drive must work with no disc in it. Only the table and what depends on it fail:
  // toc gives null and OpenSource a refusal.
  kernel_.answers[CDROMREADTOCHDR] = [](void*) { return Fail(ENOMEDIUM); };
  DecAudioCD cd(DRIVE_ACCESS_IOCTL);
  ASSERT_TRUE(cd.SelectDevice(0));
  EXPECT_FALSE(cd.DiscPresent());
  EXPECT_EQ(cd.toc(), nullptr);
  EXPECT_EQ(cd.OpenSource(1), STRM_OPEN_FAILED);
}

}  // namespace corvane
