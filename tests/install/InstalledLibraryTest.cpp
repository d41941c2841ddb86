// The library as a host meets it: installed into a prefix, found with pkg-config or CMake,
// exporting its public interface only.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

using testutil::Quote;
using testutil::TempDir;
using testutil::TestDisc;

// A file that cannot be opened gives an empty string, not an error, so a caller that depends on
// the content has to check for that.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Installs the build tree once into a temporary prefix that the suite's tests share. The tests
// read from the prefix and put their own output in separate temporary folders, so they can run in
// any order.
class InstalledLibrary : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    // The result is kept instead of checked here, so that SetUp can report a failed install in
    // each test with the command's output.
    install_ = new testutil::RunResult(
        testutil::Run("cmake --install " + Quote(CORVANE_BINARY_DIR) + " --prefix " + Quote(prefix_->Path())));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test looks into a
    // half-filled prefix.
    ASSERT_EQ(install_->status, 0) << install_->output << install_->error;
  }
  static std::string Prefix() { return prefix_->Path(); }
  static std::string Example() { return std::string(CORVANE_SOURCE_DIR) + "/examples/plain_host.cpp"; }

  // Rips track 2 of a fresh disc image with the host program and checks every byte.
  static void RipsTrackTwo(const std::string& program) {
    TestDisc disc({TestDisc::Pattern(75, 1), TestDisc::Pattern(150, 2)}, false);
    TempDir out;
    auto r = testutil::Run(Quote(program) + " " + Quote(disc.Cue()) + " 2 " + Quote(out.File("t2.wav")));
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    // The host program has to report its progress up to the end, besides writing the right
    // samples.
    EXPECT_NE(r.output.find("100%"), std::string::npos);
    EXPECT_EQ(testutil::WavDataChunk(out.File("t2.wav")), disc.Track(2));
  }

  static TempDir* prefix_;
  static testutil::RunResult* install_;
};

TempDir* InstalledLibrary::prefix_ = nullptr;
testutil::RunResult* InstalledLibrary::install_ = nullptr;

TEST_F(InstalledLibrary, PutsLibraryHeadersToolAndPackageFilesInPlace) {
  for (const char* file :
       {"lib/libcorvane.so", "lib/libcorvane.so.0", "include/corvane/cCorvane.h",
        "include/corvane/Export.h", "bin/corvane", "lib/pkgconfig/corvane.pc",
        "lib/cmake/corvane/corvaneConfig.cmake", "lib/cmake/corvane/corvaneConfigVersion.cmake"})
    EXPECT_TRUE(std::ifstream(Prefix() + "/" + file).good()) << file;
  // The SONAME is what a linked host records and the loader later looks for, so it must carry the
  // versioned name and not plain libcorvane.so.
  auto soname = testutil::Run("objdump -p " + Quote(Prefix() + "/lib/libcorvane.so") + " | grep SONAME");
  EXPECT_NE(soname.output.find("libcorvane.so.0"), std::string::npos) << soname.output;
  auto tool = testutil::Run(Quote(Prefix() + "/bin/corvane") + " --help");
  EXPECT_EQ(tool.status, 0) << tool.error;
}

TEST_F(InstalledLibrary, AHostBuildsWithPkgConfig) {
  TempDir work;
  // Set as a prefix to a single command, so it is needed twice: for the direct call and again
  // inside the $(...) of the build command.
  std::string env = "PKG_CONFIG_PATH=" + Quote(Prefix() + "/lib/pkgconfig") + " ";
  auto flags = testutil::Run(env + "pkg-config --cflags --libs corvane");
  ASSERT_EQ(flags.status, 0) << flags.error;
  EXPECT_NE(flags.output.find("glib-2.0"), std::string::npos) << "GLib comes with Requires";
  // With -Werror a warning raised while compiling the example, installed headers included, fails
  // the build. The rpath lets the finished program find the library in the temporary prefix at run
  // time.
  auto build = testutil::Run(Quote(CORVANE_HOST_CXX) + " -std=c++20 -Wall -Wextra -Werror " CORVANE_HOST_FLAGS
                   " " + Quote(Example()) + " -o " + Quote(work.File("plain_host")) + " $(" + env +
                   "pkg-config --cflags --libs corvane) -Wl,-rpath," + Quote(Prefix() + "/lib"));
  ASSERT_EQ(build.status, 0) << build.error;
  RipsTrackTwo(work.File("plain_host"));
}

TEST_F(InstalledLibrary, AHostBuildsWithFindPackage) {
  TempDir work;
  // The lambda is called on the spot to turn the project text into the bytes that WriteFile takes.
  testutil::WriteFile(work.File("CMakeLists.txt"), [] {
    std::string text =
        "cmake_minimum_required(VERSION 3.25)\nproject(host CXX)\n"
        "set(CMAKE_CXX_STANDARD 20)\nfind_package(corvane REQUIRED)\n"
        "add_executable(plain_host " + Example() + ")\n"
        "target_link_libraries(plain_host PRIVATE corvane::corvane)\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  // CMAKE_PREFIX_PATH leads find_package to the temporary prefix. Compiler and flags are the same
  // as in the pkg-config test.
  auto configure = testutil::Run("cmake -S " + Quote(work.Path()) + " -B " + Quote(work.File("b")) +
                       " -DCMAKE_PREFIX_PATH=" + Quote(Prefix()) + " -DCMAKE_CXX_COMPILER=" +
                       Quote(CORVANE_HOST_CXX) + " -DCMAKE_CXX_FLAGS=" + Quote(CORVANE_HOST_FLAGS));
  ASSERT_EQ(configure.status, 0) << configure.output << configure.error;
  auto build = testutil::Run("cmake --build " + Quote(work.File("b")));
  ASSERT_EQ(build.status, 0) << build.output << build.error;
  RipsTrackTwo(work.File("b/plain_host"));
}

TEST_F(InstalledLibrary, ExportsNothingOutsideItsNamespace) {
  // nm prints address, type and name; the cut from field 3 onward keeps demangled names whole,
  // since they may contain blanks.
  auto symbols = testutil::Run("nm -D --defined-only " + Quote(Prefix() + "/lib/libcorvane.so") +
                     " | c++filt | cut -d' ' -f3-");
  ASSERT_EQ(symbols.status, 0) << symbols.error;
  // Accepts "corvane::X" and "vtable for corvane::X"; a std:: template instance that leaks out of
  // the library does not match.
  const std::regex ours("^((typeinfo|typeinfo name|vtable) for )?corvane::.*");
  std::istringstream lines(symbols.output);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(std::regex_match(line, ours)) << line;
  // A pipeline's status is that of its last command, so a failing nm would show up here as too few
  // lines, not in the status check above.
  EXPECT_GT(count, 20) << "the public members are exported";
  EXPECT_NE(symbols.output.find("corvane::cCorvane::Rip()"), std::string::npos);

  // The entry points loaded by name live in the layer's own library, beside it.
  auto layer = testutil::Run("nm -D --defined-only " + Quote(Prefix() + "/lib/libwnaspi32.so") +
                             " | cut -d' ' -f3- | sort");
  ASSERT_EQ(layer.status, 0) << layer.error;
  // Compared as a whole, so one extra export fails as surely as a missing one; the sort makes the
  // order predictable.
  EXPECT_EQ(layer.output, "GetASPI32SupportInfo\nSendASPI32Command\n");
}

TEST(ReadmeExample, IsTheProgramTheTestsBuild) {
  std::string readme = ReadText(std::string(CORVANE_SOURCE_DIR) + "/README.md");
  std::string example = ReadText(std::string(CORVANE_SOURCE_DIR) + "/examples/plain_host.cpp");
  // An empty string is found in any text, so without this check a missing example file would let
  // the test pass.
  ASSERT_FALSE(example.empty());
  EXPECT_NE(readme.find(example), std::string::npos)
      << "README.md shows examples/plain_host.cpp as it stands";
}

}  // namespace

}  // namespace corvane
