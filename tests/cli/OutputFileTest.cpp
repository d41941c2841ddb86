// The part file a run writes is its own: another run, --force or not, neither writes into
// it nor takes it away, while a part file nobody holds any more is a leftover --force may
// replace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/Failure.h"
#include "cli/OutputFile.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

using ::testing::HasSubstr;

// Why a run writing `name` could not begin its part file; "" when it began it.
std::string Refusal(const std::string& name, bool force) {
  // Only a cli::Failure counts as a refusal; any other exception passes through and fails the
  // test.
  try {
    cli::OutputFile output(name, force, false);
    output.Create();
  } catch (const cli::Failure& e) {
    return e.what();
  }
  return "";
}

TEST(OutputFile, APartFileBeingWrittenIsNobodyElses) {
  testutil::TempDir dir;
  const std::string name = dir.File("song.wav");
  cli::OutputFile first(name, true, false);
  first.Create();
  testutil::WriteFile(first.Path(), {'o', 'n', 'e'});
  // `first` holds its part file during both tries. With force its holder is the reason for the
  // refusal, without force its existence is enough.
  for (bool force : {true, false})
    EXPECT_THAT(Refusal(name, force), HasSubstr(force ? "is being written by another run"
                                                      : "exists; add --force to replace it"));
  EXPECT_TRUE(testutil::ReadFile(first.Path()) == std::vector<uint8_t>({'o', 'n', 'e'}));
  first.Commit();
  EXPECT_TRUE(testutil::ReadFile(name) == std::vector<uint8_t>({'o', 'n', 'e'}));
}

TEST(OutputFile, ALeftoverPartFileIsReplacedOnlyWithForce) {
  testutil::TempDir dir;
  const std::string name = dir.File("song.wav");
  {
    // The third argument has Abandon keep the part file, which is how the leftover comes about;
    // the end of the block then ends the run that held it.
    cli::OutputFile kept(name, false, true);
    kept.Create();
    testutil::WriteFile(kept.Path(), {'o', 'l', 'd'});
    EXPECT_THAT(kept.Abandon(), HasSubstr("kept as"));
  }
  EXPECT_THAT(Refusal(name, false), HasSubstr("exists; add --force to replace it"));
  cli::OutputFile forced(name, true, false);
  forced.Create();
  // Size 0 shows that none of the three old bytes were carried over.
  EXPECT_EQ(std::filesystem::file_size(forced.Path()), 0u);
}

TEST(OutputFile, ARenameThatFindsNoPartFileSaysItIsGone) {
  testutil::TempDir dir;
  cli::OutputFile output(dir.File("song.wav"), true, false);
  output.Create();
  // Removed behind the object's back, so that the rename in Commit fails for want of its source.
  std::filesystem::remove(output.Path());
  try {
    output.Commit();
    ADD_FAILURE() << "Commit put a missing file in place";
  } catch (const cli::Failure& e) {
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory; " + output.Path() + " is gone"));
  }
}

TEST(OutputFile, APartFileKeptByAFailedRenameStaysAfterwards) {
  testutil::TempDir dir;
  const std::string name = dir.File("song.wav");
  cli::OutputFile output(name, false, false);
  output.Create();
  testutil::WriteFile(name, {'n', 'e', 'w'});  // appeared meanwhile
  try {
    output.Commit();
    ADD_FAILURE() << "Commit replaced a file that appeared meanwhile";
  } catch (const cli::Failure& e) {
    EXPECT_THAT(e.what(), HasSubstr("it appeared meanwhile; the complete file is kept as "));
  }
  // Commit has already told where the file is kept, so Abandon has nothing to report and must
  // leave it there, though this run was not set to keep part files.
  EXPECT_EQ(output.Abandon(), "");
  EXPECT_TRUE(std::filesystem::exists(output.Path()));
}

TEST(OutputFile, ANameTheSystemTakesIsNotRefusedForItsPartFile) {
  testutil::TempDir dir;
  // File names commonly end at 255 bytes. With ".part" added, a name of 250 just fits, while 251
  // would give 256, so the longer two need a part file name that is not simply the name plus
  // ".part".
  for (size_t length : {200, 250, 251, 255}) {
    const std::string name = dir.File(std::string(length - 4, 'x') + ".wav");
    cli::OutputFile output(name, false, false);
    output.Create();
    testutil::WriteFile(output.Path(), {'o', 'k'});
    output.Commit();
    EXPECT_TRUE(std::filesystem::exists(name)) << length;
  }
}

}  // namespace

}  // namespace corvane
