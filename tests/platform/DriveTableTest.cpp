/*
 * Checks how optical drives and attached ones share the drive letters from D on, and how Win32
 * calls reach a drive by its letter. The fixture fills a temporary dev directory with empty files
 * named like kernel devices, and a scan of that root turns them into letters. The table outlives a
 * test, so the fixture empties it before and after each one. A test must create its device files
 * before the scan that should find them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/FakeKernel.h"
#include "fixtures/TestUtil.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/LinuxDrive.h"

namespace corvane {

namespace {

// An attached drive that never opens: only its place in the table matters here.
class NoDrive : public platform::Drive {
 public:
  std::unique_ptr<platform::DriveHandle> Open(uint32_t, uint32_t* error) override {
    *error = ERROR_NOT_READY;
    return nullptr;
  }
};

class DriveTableTest : public ::testing::Test {
 protected:
  // Scanning an empty dev directory drops the machine's real drives, so a letter that remains can
  // only belong to an attached drive.
  void SetUp() override {
    std::filesystem::create_directories(root_.File("dev"));
    platform::RescanOpticalDrives(root_.Path());
    ASSERT_TRUE(platform::DriveLetters().empty()) << "drives left attached by another test";
  }
  // The list may also hold scanned drives. DetachDrive refuses those, and the closing scan
  // replaces them.
  void TearDown() override {
    for (char letter : platform::DriveLetters()) platform::DetachDrive(letter);
    platform::RescanOpticalDrives();
  }
  void AddDevices(std::initializer_list<const char*> names) {
    for (const char* name : names) testutil::WriteFile(root_.File(std::string("dev/") + name), {});
  }
  // The kernel name of the machine's drive at `letter`, "" for none or an attached one.
  static std::string KernelName(char letter) {
    auto drive = std::dynamic_pointer_cast<platform::LinuxDrive>(platform::FindDrive(letter));
    return drive ? std::filesystem::path(drive->DevicePath()).filename().string() : "";
  }

  testutil::TempDir root_;
};

TEST_F(DriveTableTest, OpticalDrivesComeFirstInKernelOrderThenAttachedOnes) {
  // Only "sr" followed by nothing but digits gets a letter, so four of these nine names count.
  // They are created out of order, and sorting by name would put sr10 before sr2.
  AddDevices({"sr10", "sda", "sr2", "sr1", "sg0", "sr", "srx", "sr1a", "sr0"});
  platform::RescanOpticalDrives(root_.Path());
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'D', 'E', 'F', 'G'}));
  EXPECT_EQ(KernelName('D'), "sr0");
  EXPECT_EQ(KernelName('e'), "sr1");
  EXPECT_EQ(KernelName('F'), "sr2");
  EXPECT_EQ(KernelName('G'), "sr10");  // by number, not by name

  // With no letter asked for, the drive gets the first one free, here H after D to G. A return of
  // 0 means the letter was refused.
  EXPECT_EQ(platform::AttachDrive(std::make_shared<NoDrive>()), 'H');
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'D', 'E', 'F', 'G', 'H'}));
  EXPECT_EQ(platform::AttachDrive(std::make_shared<NoDrive>(), 'E'), 0);  // taken
  EXPECT_FALSE(platform::DetachDrive('E'));                               // the machine's own stay
  EXPECT_EQ(KernelName('E'), "sr1");

  struct Row {
    const char* root;
    uint32_t type;
  };
  for (const Row& r : {Row{"D:", DRIVE_CDROM}, Row{"g:\\", DRIVE_CDROM}, Row{"H:", DRIVE_CDROM},
                       Row{"I:", DRIVE_NO_ROOT_DIR}})
    EXPECT_EQ(GetDriveTypeA(r.root), r.type) << r.root;

  EXPECT_TRUE(platform::DetachDrive('H'));
  EXPECT_EQ(platform::FindDrive('H'), nullptr);
}

TEST_F(DriveTableTest, DeviceNamesOpenTheirKernelDevice) {
  AddDevices({"sr1", "sr0"});
  platform::RescanOpticalDrives(root_.Path());
  FakeKernel kernel;
  for (const char* path : {"\\\\.\\D:", "\\\\.\\E:"}) {
    HANDLE h = CreateFileA(path, GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
  }
  // The count is asserted first because the next lines index into the list.
  ASSERT_EQ(kernel.opens.size(), 2u);
  EXPECT_EQ(kernel.opens[0].path, root_.File("dev/sr0"));
  EXPECT_EQ(kernel.opens[1].path, root_.File("dev/sr1"));
  EXPECT_EQ(CreateFileA("\\\\.\\F:", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(DriveTableTest, ARescanLeavesAttachedDrivesWhereTheyAre) {
  auto image = std::make_shared<NoDrive>();
  ASSERT_EQ(platform::AttachDrive(image), 'D');
  AddDevices({"sr0", "sr1"});
  platform::RescanOpticalDrives(root_.Path());
  EXPECT_EQ(platform::FindDrive('D'), image);
  EXPECT_EQ(KernelName('E'), "sr0");
  EXPECT_EQ(KernelName('F'), "sr1");

  // Scanned drives do not keep their letters: once D is free, the next scan moves sr0 from E to D
  // and sr1 from F to E.
  ASSERT_TRUE(platform::DetachDrive('D'));
  platform::RescanOpticalDrives(root_.Path());
  EXPECT_EQ(platform::DriveLetters(), (std::vector<char>{'D', 'E'}));
  EXPECT_EQ(KernelName('D'), "sr0");
}

}  // namespace

}  // namespace corvane
