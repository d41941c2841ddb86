/*
 * Checks small helpers that fill Windows records and wrap file and drive handles. FileOpen and
 * DriveOpen return a FileHandleRec with handle and path, which FileWrite and FileSeek work on
 * until FileClose resets it; a handle of -1 means not open. The file tests use a temporary folder
 * or /dev/full, and the drive tests attach a scripted drive under a letter.
 */
#include <gtest/gtest.h>

#include "cdrom/mdlHandles.h"
#include "fixtures/RecordingDrive.h"
#include "fixtures/TestUtil.h"

namespace corvane {

TEST(MakePCMFormat, FillsTheRecordWithEvenRoundedBlockAlign) {
  struct Row {
    uint32_t rate;
    uint16_t channels, bits, align;
    uint32_t avg;
  };
  // Block align is channels * bits / 8. For 20-bit mono that is 2.5, which becomes 2, and the byte
  // rate follows the rounded value: 8000 * 2 = 16000, not 20000.
  for (const Row& r : {Row{44100, 2, 16, 4, 176400}, Row{22050, 1, 8, 1, 22050},
                       Row{8000, 1, 20, 2, 16000}, Row{8000, 2, 20, 5, 40000}}) {
    WAVEFORMATEX f = MakePCMFormat(r.rate, r.channels, r.bits);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, r.channels);
    EXPECT_EQ(f.nSamplesPerSec, r.rate);
    EXPECT_EQ(f.nBlockAlign, r.align) << r.bits << " bits, " << r.channels << " channels";
    EXPECT_EQ(f.nAvgBytesPerSec, r.avg);
    EXPECT_EQ(f.wBitsPerSample, r.bits);
    EXPECT_EQ(f.cbSize, 0);
  }
}

TEST(ToLargeInteger, SplitsIntoHalves) {
  EXPECT_EQ(ToLargeInteger(2048).LowPart, 2048u);
  EXPECT_EQ(ToLargeInteger(2048).HighPart, 0u);
  // 2 to the power of 32 is the first value that no longer fits the low half.
  EXPECT_EQ(ToLargeInteger(4294967296.0).LowPart, 0u);
  EXPECT_EQ(ToLargeInteger(4294967296.0).HighPart, 1u);
}

TEST(FileHelpers, WriteSeekAndRewrite) {
  testutil::TempDir dir;
  std::string path = dir.File("f.bin");
  FileHandleRec rec = FileOpen(path, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_ALWAYS);
  ASSERT_NE(rec.Handle, -1);
  EXPECT_EQ(rec.Path, path);
  EXPECT_EQ(FileWrite(rec, "abcdef", 6), 6);
  // The last argument is the origin: 0 the start, 1 the current position, 2 the end. Writing "XY"
  // at 2 overwrites without lengthening the file, so the end is still 6, and one back from there
  // is 5.
  EXPECT_EQ(FileSeek(rec, 2, 0), 2);
  EXPECT_EQ(FileWrite(rec, "XY", 2), 2);
  EXPECT_EQ(FileSeek(rec, 0, 2), 6);
  EXPECT_EQ(FileSeek(rec, -1, 1), 5);
  FileClose(rec);
  EXPECT_EQ(rec.Handle, -1);
  EXPECT_TRUE(rec.Path.empty());
  EXPECT_EQ(FileWrite(rec, "zz", 2), 0);  // not open: nothing written
  auto bytes = testutil::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYef");

  // Create always replaces an existing file.
  rec = FileOpen(path, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_ALWAYS);
  FileClose(rec);
  EXPECT_TRUE(testutil::ReadFile(path).empty());
}

TEST(FileHelpers, OpenInMissingFolderGivesNoHandle) {
  testutil::TempDir dir;
  // Missing parent folders are not created.
  EXPECT_EQ(FileOpen(dir.File("no/such/f.wav"), GENERIC_WRITE, 3, CREATE_ALWAYS).Handle, -1);
}

TEST(FileHelpers, WriteToAFullDiskIsShort) {
  FileHandleRec rec = FileOpen("/dev/full", GENERIC_WRITE, SHARE_READ_WRITE, OPEN_EXISTING);
  ASSERT_NE(rec.Handle, -1);
  // /dev/full can be opened, but every write to it fails for lack of space. That gives -1, unlike
  // the 0 for a record that is not open.
  EXPECT_EQ(FileWrite(rec, "abc", 3), -1);
  FileClose(rec);
}

TEST(DriveOpen, OnlyTheFirstCharacterNamesTheDrive) {
  auto drive = std::make_shared<testutil::RecordingDrive>(
      [](const auto&) { return testutil::ScsiAnswer{}; });
  testutil::AttachedDrive attached(drive, 'K');
  for (const char* text : {"K", "K:", "K:\\"}) {
    FileHandleRec rec = DriveOpen(text, GENERIC_READ);
    EXPECT_NE(rec.Handle, -1) << text;
    EXPECT_EQ(rec.Path, "\\\\.\\K:") << text;
    EXPECT_EQ(drive->openAccess, GENERIC_READ) << text;
    FileClose(rec);
  }
}

TEST(DriveOpen, UnknownDriveGivesNoHandleAndZeroAddress) {
  EXPECT_EQ(DriveOpen("Y:\\", ACCESS_READ_WRITE).Handle, -1);
  SCSI_ADDRESS a = DriveGetAddress("Y");
  // Unsigned fields again, so a zero sum proves that the whole address is zero, Length included.
  EXPECT_EQ(a.PortNumber + a.PathId + a.TargetId + a.Lun + a.Length, 0u);
}

TEST(GetOSVersion, IsTheFamilyWithPassThrough) {
  EXPECT_EQ(GetOSVersion().dwPlatformId, VER_PLATFORM_WIN32_NT);
  // Five 4-byte fields and a 128-character version string make 148 bytes.
  EXPECT_EQ(GetOSVersion().dwOSVersionInfoSize, 148u);
}

}  // namespace corvane
