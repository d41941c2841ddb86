/*
 * Checks file sizes and attributes through the Win32-style calls on real files in a temporary
 * directory. The size test moves one handle's file pointer and ends the file there, and the
 * attribute test compares the calls' answers with the mode bits that stat reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/TestUtil.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

TEST(SetEndOfFile, CutsAndExtendsAtThePosition) {
  testutil::TempDir dir;
  std::string path = dir.File("f.bin");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                         INVALID_HANDLE_VALUE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts at 7 so that the zero expected later must have been written by GetFileSize.
  uint32_t written = 0, high = 7;
  ASSERT_TRUE(WriteFile(h, "abcdefgh", 8, &written, nullptr));
  EXPECT_EQ(GetFileSize(h, &high), 8u);
  EXPECT_EQ(high, 0u);
  // From eight bytes, 3 cuts the file, 5000 extends it past its old end and 0 empties it.
  for (int32_t size : {3, 5000, 0}) {
    SetFilePointer(h, size, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), uint32_t(size));
  }
  CloseHandle(h);
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEndOfFile(h));
}

TEST(FileAttributes, ReadOnlyIsNoWritePermission) {
  testutil::TempDir dir;
  std::string path = dir.File("f.bin");
  testutil::WriteFile(path, {1, 2, 3});
  // Fixes the mode whatever the umask. Read-only then clears the three write bits (0444), and
  // normal gives back the owner's alone (0644, not 0664).
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(GetFileAttributesA(dir.Path().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(dir.File("absent").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(SetFileAttributesA(dir.File("absent").c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace corvane
