// The CD-ROM and disk requests on a virtual drive, and the checks every request passes.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;

namespace {

// Gives each test a disc of its own and a handle with read access only. The disc is declared first
// because the handle needs its letter, and so it also outlives the handle.
struct CdromRequests : ::testing::Test {
  testutil::PatternDisc disc;
  testutil::DriveHandleFor handle{disc.Letter(), GENERIC_READ};

  // The byte count is handed over on failure too, and starts from 0 so that a value from an
  // earlier request cannot show through.
  bool Request(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned = nullptr) {
    uint32_t n = 0;
    bool ok = DeviceIoControl(handle.Get(), code, in, inSize, out, outSize, &n, nullptr);
    if (returned) *returned = n;
    return ok;
  }
  // The size of `out` is the output size the drive sees, so a test asks for a short output by
  // passing a smaller vector. The count is in sectors.
  bool RawRead(int64_t offset, uint32_t count, TRACK_MODE_TYPE mode, Bytes& out) {
    RAW_READ_INFO info{offset, count, mode};
    return Request(IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(), uint32_t(out.size()));
  }
};

TEST_F(CdromRequests, ReadTocGivesTheTableInMsfForm) {
  CDROM_TOC toc;
  // The fill makes bytes the request leaves alone differ from bytes it clears.
  std::memset(&toc, 0xEE, sizeof toc);
  uint32_t returned = 0;
  ASSERT_TRUE(Request(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &returned));
  // Four header bytes and five entries of eight bytes: four tracks and the lead-out.
  EXPECT_EQ(returned, 44u);
  // The length 0x002A is 42, the 44 bytes without the length field itself. Times include the two
  // seconds before block 0: track 2 at 0:08:00 is 600 - 150 = block 450, tracks 3 and 4 begin at
  // 825 and 1150, and the lead-out at 0:18:51 is 1401 - 150 = 1251. Control 0x14 marks the data
  // track and 0x10 the audio tracks.
  const Bytes expected = {0x00, 0x2A, 1, 4, 0,  0x14, 1,    0,    0,    0, 2, 0,  0,  0x10, 2,
                          0,    0,    0, 8, 0,  0,    0x10, 3,    0,    0, 0, 13, 0,  0,    0x10,
                          4,    0,    0, 0, 17, 25,   0,    0x10, 0xAA, 0, 0, 0,  18, 51};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&toc);
  EXPECT_EQ(Bytes(bytes, bytes + 44), expected);
  EXPECT_EQ(bytes[44], 0);  // the rest of the record is cleared

  EXPECT_FALSE(Request(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc - 1));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(CdromRequests, RawReadCountsItsOffsetIn2048ByteUnits) {
  // 450 is the first audio block. The reads from 823 and 1148 end on blocks 825 and 1150, so they
  // cross into the next track.
  for (int32_t lba : {450, 823, 1148}) {
    SCOPED_TRACE(lba);
    Bytes out(3 * 2352, 0xEE);
    // The offset counts 2048 bytes per block although 2352 come back for each: block 450 is at
    // 921600.
    ASSERT_TRUE(RawRead(int64_t(lba) * 2048, 3, CDDA, out));
    EXPECT_TRUE(out == disc.Blocks(lba, 3));
  }
}

TEST_F(CdromRequests, RawReadFailures) {
  struct Row {
    const char* what;
    int64_t offset;
    uint32_t count;
    TRACK_MODE_TYPE mode;
    uint32_t outSize;
    uint32_t error;
  };
  // The last row starts one block earlier, at 599, so the read must fail even though its first
  // sector is good.
  disc.Faults()->FailSector(600);
  const Row rows[] = {
      {"audio asked of the data track", 0, 1, CDDA, 2352, ERROR_INVALID_FUNCTION},
      {"Mode 2 on a disc without any", 500 * 2048, 1, YellowMode2, 2352, ERROR_INVALID_FUNCTION},
      {"past the lead-out", 1251 * 2048, 1, CDDA, 2352, ERROR_INVALID_PARAMETER},
      {"a negative offset", -2048, 1, CDDA, 2352, ERROR_INVALID_PARAMETER},
      {"an unknown track mode", 500 * 2048, 1, TRACK_MODE_TYPE(7), 2352, ERROR_INVALID_PARAMETER},
      {"an output too short", 500 * 2048, 2, CDDA, 2 * 2352 - 1, ERROR_INSUFFICIENT_BUFFER},
      {"an unreadable sector", 599 * 2048, 2, CDDA, 2 * 2352, ERROR_READ_FAULT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Block 500 lies in the first audio track and 1251 is the lead-out, the first block that
    // cannot be read. The short output holds 4703 bytes where two sectors need 4704.
    Bytes out(row.outSize, 0xEE);
    EXPECT_FALSE(RawRead(row.offset, row.count, row.mode, out));
    EXPECT_EQ(GetLastError(), row.error);
  }
  RAW_READ_INFO info{500 * 2048, 1, CDDA};
  Bytes out(2352);
  // An input record one byte short is a bad parameter, unlike a short output.
  EXPECT_FALSE(Request(IOCTL_CDROM_RAW_READ, &info, sizeof info - 1, out.data(), 2352));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CdromRequests, GeometryAnswersOnlyWithAReadyDisc) {
  DISK_GEOMETRY g{};
  uint32_t returned = 0;
  ASSERT_TRUE(Request(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned));
  EXPECT_EQ(returned, sizeof g);
  EXPECT_EQ(g.MediaType, RemovableMedia);
  EXPECT_EQ(g.BytesPerSector, 2048u);
  // The product is what matters: 2048 blocks per cylinder, however they are divided into tracks
  // and sectors.
  EXPECT_EQ(g.SectorsPerTrack * g.TracksPerCylinder, 2048u);
  EXPECT_EQ(g.Cylinders, 0);  // 1,251 blocks: less than one cylinder

  EXPECT_FALSE(Request(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g - 1));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The next command is answered with "becoming ready", which must give the same error as the open
  // tray below.
  disc.Faults()->AnswerNext(1, mmc::kBecomingReady);
  EXPECT_FALSE(Request(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  disc.Faults()->OpenTray();
  EXPECT_FALSE(Request(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST_F(CdromRequests, EjectAndLoadMoveTheTrayAndTheChangeIsAbsorbed) {
  ASSERT_TRUE(Request(IOCTL_DISK_EJECT_MEDIA, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(disc.Faults()->TrayOpen());
  CDROM_TOC toc;
  EXPECT_FALSE(Request(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  ASSERT_TRUE(Request(IOCTL_DISK_LOAD_MEDIA, nullptr, 0, nullptr, 0));
  EXPECT_FALSE(disc.Faults()->TrayOpen());
  // The medium change goes to the request, which asks again, and is gone afterwards.
  EXPECT_TRUE(Request(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc));
  testutil::DriveHandleFor readWrite(disc.Letter());
  // TEST UNIT READY would report a medium change that is still pending. Status 0 shows that the
  // earlier request used it up. The command needs a handle of its own because the fixture's has no
  // write access.
  auto tur = testutil::SendCommand(readWrite.Get(), {0, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(tur.status, 0);
}

TEST_F(CdromRequests, ScsiAddressNamesATargetOfItsOwn) {
  testutil::PatternDisc other;
  // Target numbers belong to the virtual drive, so the expected value is taken from the drive
  // object itself.
  auto drive =
      std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(disc.Letter()));
  auto second =
      std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(other.Letter()));
  ASSERT_TRUE(drive && second);
  EXPECT_NE(drive->TargetId(), second->TargetId());
  SCSI_ADDRESS a;
  std::memset(&a, 0xEE, sizeof a);
  uint32_t returned = 0;
  // The same record serves as input and output, which the request has to accept.
  ASSERT_TRUE(Request(IOCTL_SCSI_GET_ADDRESS, &a, sizeof a, &a, sizeof a, &returned));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(a.Length, 8u);
  EXPECT_EQ(a.PortNumber, 0);
  EXPECT_EQ(a.PathId, 0);
  EXPECT_EQ(a.TargetId, drive->TargetId());
  EXPECT_EQ(a.Lun, 0);
  EXPECT_FALSE(Request(IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a - 1));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(CdromRequests, AccessAndCodesAreChecked) {
  // Pass-through needs read and write access; this handle has read access only.
  auto r = testutil::SendCommand(handle.Get(), {0, 0, 0, 0, 0, 0}, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, ERROR_ACCESS_DENIED);
  // A handle opened without access can still ask for the SCSI address but not for the table of
  // contents.
  testutil::DriveHandleFor noAccess(disc.Letter(), 0);
  CDROM_TOC toc;
  EXPECT_FALSE(DeviceIoControl(noAccess.Get(), IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc,
                               nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SCSI_ADDRESS a{};
  EXPECT_TRUE(DeviceIoControl(noAccess.Get(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &a, sizeof a,
                              nullptr, nullptr));
  EXPECT_FALSE(Request(0x2D4800, nullptr, 0, nullptr, 0));  // a request no CD drive knows
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // A null output is refused as too small even when the stated size would fit.
  EXPECT_FALSE(Request(IOCTL_CDROM_READ_TOC, nullptr, 0, nullptr, sizeof toc));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

}  // namespace corvane
