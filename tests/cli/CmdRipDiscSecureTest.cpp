// Secure ripping through the tool: the read offset correction against the PCM the image
// holds, test and copy on a drive whose sectors read wrong, the AccurateRip verdicts from a
// database file served on loopback (judged by the second implementation's checksums), the
// database's failures failing no rip, and the log's own checksum (judged by sha256sum).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "InProcess.h"
#include "cli/Sha256.h"
#include "fixtures/AccurateRipOracle.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/CddbServer.h"
#include "fixtures/HttpFolderServer.h"
#include "fixtures/SheetDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"
#include "fixtures/ToolRun.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using ::testing::HasSubstr;
using ::testing::Not;
using testutil::Quote;
using testutil::ReadText;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kSector = 2352;
const std::string kUnknown = "Unknown Artist - Unknown Album";

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

std::string Track(const std::string& dir, int n, const std::string& extension = "wav") {
  char name[64];
  std::snprintf(name, sizeof name, "/%02d - Track %02d.", n, n);
  return std::string(dir).append("/").append(kUnknown).append(name).append(extension);
}

std::string Log(const std::string& dir) {
  return ReadText(
      std::string(dir).append("/").append(kUnknown).append("/").append(kUnknown).append(".log"));
}

// The disc as one run of bytes, and its tracks' places in it.
struct Layout {
  Bytes all;
  std::vector<int32_t> starts;
  int32_t leadout = 0;
};

Layout LayoutOf(const testutil::AudioDisc& disc, int tracks) {
  Layout layout;
  for (int n = 1; n <= tracks; ++n) {
    layout.starts.push_back(disc.Start(n));
    layout.all.insert(layout.all.end(), disc.Track(n).begin(), disc.Track(n).end());
  }
  layout.leadout = int32_t(layout.all.size() / kSector);
  return layout;
}

// Track `n` of `disc` as a drive that reads `drive` samples early delivers it when ripped
// with correction `correction`: what lies beyond the disc's audio is silence.
Bytes Expected(const Layout& disc, int n, int32_t correction, int32_t drive) {
  const int64_t end = int64_t(disc.leadout) * kSector;
  const int64_t from = int64_t(disc.starts[size_t(n - 1)]) * kSector + int64_t(correction) * 4;
  const int64_t size = (n < int(disc.starts.size()) ? disc.starts[size_t(n)] * kSector : end) -
                       int64_t(disc.starts[size_t(n - 1)]) * kSector;
  Bytes out(size_t(size), 0);
  for (int64_t i = 0; i < size; ++i) {
    // The drive reads nothing outside the disc; within it, it delivers what lies `drive`
    // samples before.
    const int64_t addressed = from + i, source = addressed - int64_t(drive) * 4;
    if (addressed < 0 || addressed >= end || source < 0 || source >= end) continue;
    out[size_t(i)] = disc.all[size_t(source)];
  }
  return out;
}

// The fields of each JSON event named `event`, as Python's json module reads them: one map
// per event, every value as Python prints it.
std::vector<std::map<std::string, std::string>> Events(const std::string& output,
                                                       const std::string& event) {
  testutil::TempDir work;
  testutil::WriteFile(work.File("events"), Bytes(output.begin(), output.end()));
  testutil::RunResult r = testutil::Run(Quote(testutil::Python()) + " -c " + Quote(R"(
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e['event'] == sys.argv[2]:
        print('\t'.join('%s=%s' % (k, v) for k, v in e.items()))
)") + " " + Quote(work.File("events")) + " " +
                                        event);
  EXPECT_EQ(r.status, 0) << r.error;
  std::vector<std::map<std::string, std::string>> events;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, '\t');)
      fields[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    events.push_back(fields);
  }
  return events;
}

// Track n's event among `events`: with several jobs a track is done when its file is, not
// in the disc's order.
const std::map<std::string, std::string>& OfTrack(
    const std::vector<std::map<std::string, std::string>>& events, int n) {
  static const std::map<std::string, std::string> kNone;
  for (const auto& event : events)
    if (event.count("track") && event.at("track") == std::to_string(n)) return event;
  ADD_FAILURE() << "no event of track " << n;
  return kNone;
}

// A disc of three tracks of pseudo-random sound, long enough for frame 450.
testutil::AudioDisc ThreeTracks() {
  return testutil::AudioDisc({460 * 2352, 300 * 2352 + 1000, 470 * 2352});
}

}  // namespace

// +N delivers the samples from N after each track's start (the next track's, or silence past
// the disc's end), -N those from N before (silence before the disc's start); a drive that
// reads N samples early, corrected by N, gives the image exactly. rip-disc, rip and read.
TEST(RipDiscSecure, TheReadOffsetShiftsEveryTrackAndCorrectsADrivesOwn) {
  testutil::AudioDisc disc({30 * 2352, 20 * 2352, 25 * 2352});
  const Layout layout = LayoutOf(disc, 3);
  const std::string letter(1, disc.Letter());
  struct Row {
    int32_t drive, correction;
    std::string word;  // as given to --offset
  };
  for (const Row& row : {Row{0, -1000, "-1000"}, Row{0, -6, "-6"}, Row{0, 0, "0"}, Row{0, 6, "+6"},
                         Row{0, 667, "667"}, Row{6, 6, "+6"}, Row{-6, -6, "-6"},
                         Row{667, 667, "+667"}, Row{-1000, -1000, "-1000"}}) {
    SCOPED_TRACE("drive " + std::to_string(row.drive) + ", --offset " + row.word);
    disc.Faults()->DriveOffset(row.drive);
    testutil::TempDir dir;
    testutil::RunResult r =
        testutil::ToolInProcess({"rip-disc", "--drive", letter, "--format", "wav", "--no-lookup",
                                 "-q", "--output-dir", dir.Path(), "--offset", row.word, "--json"});
    ASSERT_EQ(r.status, 0) << r.error;
    const auto done = Events(r.output, "track-done");
    ASSERT_EQ(done.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
      const Bytes expected = Expected(layout, n, row.correction, row.drive);
      if (row.drive == row.correction) {
        // The image, but where the correction reaches past the disc's ends: the lead-in and
        // the lead-out read as silence.
        Bytes image = disc.Track(n);
        const size_t edge = size_t(std::abs(row.correction)) * 4;
        if (row.correction > 0 && n == 3) std::fill(image.end() - long(edge), image.end(), 0);
        if (row.correction < 0 && n == 1) std::fill(image.begin(), image.begin() + long(edge), 0);
        EXPECT_TRUE(expected == image) << "track " << n;
      }
      EXPECT_TRUE(testutil::WavDataChunk(Track(dir.Path(), n)) == expected) << "track " << n;
      // The checksums are of the shifted audio.
      const auto sums = testutil::OracleChecksums(expected, n == 1, n == 3);
      EXPECT_EQ(OfTrack(done, n).at("crc32"), Hex(sums.at("crc32")));
      EXPECT_EQ(OfTrack(done, n).at("arv1"), Hex(sums.at("v1")));
      EXPECT_EQ(OfTrack(done, n).at("arv2"), Hex(sums.at("v2")));
    }
    char offset[64];
    std::snprintf(offset, sizeof offset, "Read offset:  %+d samples\n", row.correction);
    EXPECT_THAT(Log(dir.Path()), HasSubstr(offset));
    // One track alone, raw and as a file, shifted alike.
    r = testutil::ToolInProcess({"read", "--drive", letter, "--track", "2", "--offset", row.word,
                                 "--output", dir.File("t2.raw")});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(testutil::ReadFile(dir.File("t2.raw")) ==
                Expected(layout, 2, row.correction, row.drive));
    r = testutil::ToolInProcess({"rip", "--drive", letter, "--track", "3", "--offset", row.word,
                                 "--output", dir.File("t3.wav"), "-q"});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(testutil::WavDataChunk(dir.File("t3.wav")) ==
                Expected(layout, 3, row.correction, row.drive));
  }
  disc.Faults()->DriveOffset(0);
  for (const char* refused : {"++6", "+-6", "6.5", "100000", "-100000", ""}) {
    testutil::RunResult r =
        testutil::ToolInProcess({"rip", "--drive", letter, "--track", "1",
                                 std::string("--offset=") + refused, "--output", "x.wav"});
    EXPECT_EQ(r.status, 2) << refused;
    EXPECT_THAT(r.error, HasSubstr("--offset takes a whole number of samples from -99999 to "
                                   "+99999"));
  }
}

// A sector that reads wrong once is read again until two reads agree, and the file is the
// image; one that reads wrong every time is told, by its block, and the exit status is 1.
TEST(RipDiscSecure, VerifyReadsEveryTrackTwiceAndWhatDiffersAgainUntilTwoReadsAgree) {
  testutil::AudioDisc disc({40 * 2352, 50 * 2352, 30 * 2352});
  const std::string letter(1, disc.Letter());
  const int32_t bad =
      disc.Start(2) + 30;  // inside the track, where finding its pregap reads nothing
  struct Row {
    int times;  // the sector reads wrong so many times
    std::string jobs;
    int status;
    std::string outcome;
  };
  const std::string never =
      "1 sector never read the same twice (block " + std::to_string(bad) + ")";
  for (const Row& row : {Row{1, "1", 0, "1 sector differed and read alike when read again"},
                         Row{1, "3", 0, "1 sector differed and read alike when read again"},
                         Row{platform::DriveFaults::kAlways, "1", 1, never},
                         Row{platform::DriveFaults::kAlways, "3", 1, never}}) {
    SCOPED_TRACE(std::to_string(row.times) + " times, --jobs " + row.jobs);
    disc.Faults()->Clear();
    disc.Faults()->AlterSector(bad, row.times);
    testutil::TempDir dir;
    testutil::RunResult r =
        testutil::ToolInProcess({"rip-disc", "--drive", letter, "--format", "wav", "--no-lookup",
                                 "--verify", "--jobs", row.jobs, "--output-dir", dir.Path()});
    EXPECT_EQ(r.status, row.status) << r.error;
    EXPECT_TRUE(testutil::WavDataChunk(Track(dir.Path(), 1)) == disc.Track(1));
    EXPECT_TRUE(testutil::WavDataChunk(Track(dir.Path(), 3)) == disc.Track(3));
    const Bytes two = testutil::WavDataChunk(Track(dir.Path(), 2));
    EXPECT_EQ(two == disc.Track(2), row.times == 1);
    const std::string log = Log(dir.Path());
    const std::string good =
        Hex(testutil::OracleChecksums(disc.Track(2), false, false).at("crc32"));
    EXPECT_THAT(log,
                HasSubstr("Test and copy: on, a stretch that differs read again up to 16 times\n"));
    EXPECT_THAT(log, HasSubstr(": " + row.outcome + "\n"));
    EXPECT_THAT(log, HasSubstr("copy CRC32 " +
                               Hex(testutil::OracleChecksums(two, false, false).at("crc32"))));
    // The test read the altered sector: its CRC is not the track's.
    EXPECT_THAT(log, Not(HasSubstr("test CRC32 " + good)));
    EXPECT_EQ(log.find("copy CRC32 " + good) != std::string::npos, row.times == 1);
    EXPECT_THAT(log, HasSubstr(": match\n"));  // tracks 1 and 3
    EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: track 2: CRC32 "));
    EXPECT_THAT(r.error, HasSubstr(", test and copy: " + row.outcome + "\n"));
    if (row.status) {
      EXPECT_THAT(log,
                  HasSubstr("  test and copy: sectors never read the same twice in track 2\n"));
      // Quiet: what never agreed still shows, as a failure does.
      r = testutil::ToolInProcess({"rip-disc", "--drive", letter, "--format", "wav", "--no-lookup",
                                   "--verify", "-q", "-y", "--jobs", row.jobs, "--output-dir",
                                   dir.Path(), "--json"});
      EXPECT_EQ(r.status, 1);
      const auto done = Events(r.output, "track-done");
      ASSERT_EQ(done.size(), 3u);
      EXPECT_EQ(OfTrack(done, 2).at("match"), "False");
      EXPECT_EQ(OfTrack(done, 2).at("sectors_unresolved"), "1");
      EXPECT_EQ(OfTrack(done, 1).at("match"), "True");
      EXPECT_EQ(OfTrack(done, 1).at("test_crc32"), OfTrack(done, 1).at("copy_crc32"));
      EXPECT_EQ(Events(r.output, "summary")[0].at("unverified"), "[2]");
    } else {
      EXPECT_THAT(log, HasSubstr("  test and copy: every track read the same twice\n"));
    }
  }
  disc.Faults()->Clear();
}

// The database's file of the disc, served by a web server on loopback: two pressings, the
// second holding track 1 and 3 by their version 1 checksums and track 2 by its version 2
// checksum, as the second implementation computes them from the image's PCM.
TEST(RipDiscSecure, EveryTrackIsAccuratelyRippedByTheDatabaseOnLoopback) {
  testutil::AudioDisc disc = ThreeTracks();
  const Layout layout = LayoutOf(disc, 3);
  std::vector<std::map<std::string, uint32_t>> sums;
  for (int n = 1; n <= 3; ++n)
    sums.push_back(testutil::OracleChecksums(disc.Track(n), n == 1, n == 3));
  const testutil::OracleDisc id = testutil::OracleDiscId(layout.leadout, layout.starts);
  struct Row {
    std::vector<testutil::OracleEntry> second;  // the matching pressing
    std::vector<std::string> results;
    std::string summary;
  };
  const auto entry = [&](int confidence, int n, const char* v) {
    return testutil::OracleEntry{confidence, sums[size_t(n - 1)].at(v),
                                 sums[size_t(n - 1)].at("frame450")};
  };
  testutil::TempDir served;
  testutil::HttpFolderServer http(served.Path());
  ASSERT_NE(http.Port(), 0);
  testutil::CddbServer cddb({});
  int rows = 0;
  for (const Row& row : {
           Row{{entry(7, 1, "v1"), entry(5, 2, "v2"), entry(3, 3, "v1")},
               {"Accurately ripped (confidence 7)", "Accurately ripped (confidence 5)",
                "Accurately ripped (confidence 3)"},
               "AccurateRip: every track accurately ripped"},
           Row{{entry(7, 1, "v2"), {4, 0x12345678, 0}, entry(2, 3, "v2")},
               {"Accurately ripped (confidence 7)", "Mismatch", "Accurately ripped (confidence 2)"},
               "AccurateRip: 2 of 3 tracks accurately ripped; mismatch: track 2"},
       }) {
    SCOPED_TRACE(row.summary);
    // Each row's database below a folder of its own.
    const std::string base = "/" + std::to_string(++rows);
    fs::create_directories(fs::path(served.Path() + base + id.path).parent_path());
    testutil::WriteFile(
        served.Path() + base + id.path,
        testutil::OracleDatabase(
            3, id, {{{9, 0x0BADF00D, 1}, {8, 0x0BADF00E, 2}, {6, 0x0BADF00F, 3}}, row.second}));
    for (const std::string jobs : {"1", "3"}) {
      SCOPED_TRACE("--jobs " + jobs);
      testutil::TempDir dir;
      const std::vector<std::string> words = {"rip-disc",
                                              "--drive",
                                              std::string(1, disc.Letter()),
                                              "--format",
                                              "wav",
                                              "--verify",
                                              "--server",
                                              "127.0.0.1",
                                              "--port",
                                              std::to_string(cddb.Port()),
                                              "--accuraterip-url",
                                              http.Url() + base + "/",
                                              "--jobs",
                                              jobs,
                                              "--output-dir",
                                              dir.Path()};
      testutil::RunResult r = testutil::ToolInProcess(words);
      ASSERT_EQ(r.status, 0) << r.error;
      const std::string log = Log(dir.Path());
      EXPECT_THAT(log, HasSubstr("AccurateRip:  found, 2 pressings (" + http.Url() + base +
                                 id.path + ")\n"));
      for (int n = 1; n <= 3; ++n) {
        const auto& s = sums[size_t(n - 1)];
        EXPECT_THAT(log, HasSubstr("     CRC32 " + Hex(s.at("crc32")) + ", without silence " +
                                   Hex(s.at("crc32-no-silence")) + "\n     test CRC32 " +
                                   Hex(s.at("crc32")) + ", copy CRC32 " + Hex(s.at("crc32")) +
                                   ": match\n     AccurateRip v1 " + Hex(s.at("v1")) + ", v2 " +
                                   Hex(s.at("v2")) + ": " + row.results[size_t(n - 1)] + "\n"));
        EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: track " + std::to_string(n) + ": CRC32 " +
                                       Hex(s.at("crc32")) + ", " + row.results[size_t(n - 1)] +
                                       ", test and copy: match\n"));
      }
      EXPECT_THAT(log, HasSubstr("  " + row.summary + "\n"));
      EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: " + row.summary + "\n"));

      // The same in the JSON events.
      std::vector<std::string> json = words;
      json.insert(json.end(), {"--json", "-y"});
      r = testutil::ToolInProcess(json);
      ASSERT_EQ(r.status, 0) << r.error;
      const auto done = Events(r.output, "track-done");
      ASSERT_EQ(done.size(), 3u);
      for (int n = 1; n <= 3; ++n) {
        const auto& e = OfTrack(done, n);
        const auto& s = sums[size_t(n - 1)];
        EXPECT_EQ(e.at("crc32"), Hex(s.at("crc32")));
        EXPECT_EQ(e.at("arv1"), Hex(s.at("v1")));
        EXPECT_EQ(e.at("arv2"), Hex(s.at("v2")));
        EXPECT_EQ(e.at("accuraterip_text"), row.results[size_t(n - 1)]);
        EXPECT_EQ(e.at("accuraterip"),
                  row.results[size_t(n - 1)] == "Mismatch" ? "mismatch" : "accurate");
      }
      const auto summary = Events(r.output, "summary");
      ASSERT_EQ(summary.size(), 1u);
      EXPECT_EQ(summary[0].at("accuraterip"), "found");
    }
  }
}

// The hidden track before track 1 is not in the database: it is not checked, and the disc's
// tracks are every one accurately ripped all the same.
TEST(RipDiscSecure, TheHiddenTrackIsNotCheckedAndCountsForNothing) {
  Bytes bin = testutil::TestDisc::Pattern(75 + 460 + 470, 7);
  testutil::SheetDisc disc(
      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
      "    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 01 00:07:10\n",
      bin);
  const std::vector<int32_t> starts = {75, 75 + 460};
  const testutil::OracleDisc id = testutil::OracleDiscId(75 + 460 + 470, starts);
  const auto one = testutil::OracleChecksums(disc.Blocks(75, 460), true, false);
  const auto two = testutil::OracleChecksums(disc.Blocks(535, 470), false, true);
  testutil::TempDir served, dir;
  fs::create_directories(fs::path(served.Path() + id.path).parent_path());
  testutil::WriteFile(
      served.Path() + id.path,
      testutil::OracleDatabase(
          2, id, {{{4, one.at("v1"), one.at("frame450")}, {6, two.at("v2"), two.at("frame450")}}}));
  testutil::HttpFolderServer http(served.Path());
  testutil::CddbServer cddb({});
  testutil::RunResult r = testutil::ToolInProcess(
      {"rip-disc", "--drive", std::string(1, disc.Letter()), "--format", "wav", "--htoa",
       "--server", "127.0.0.1", "--port", std::to_string(cddb.Port()), "--accuraterip-url",
       http.Url(), "--output-dir", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_THAT(r.error, HasSubstr("track 0: CRC32 "));
  EXPECT_THAT(r.error, HasSubstr(", Not checked with AccurateRip\n"));
  EXPECT_THAT(r.error, HasSubstr("track 1: CRC32 " + Hex(one.at("crc32")) +
                                 ", Accurately ripped (confidence 4)\n"));
  EXPECT_THAT(r.error, HasSubstr("track 2: CRC32 " + Hex(two.at("crc32")) +
                                 ", Accurately ripped (confidence 6)\n"));
  EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: AccurateRip: every track accurately ripped\n"));
}

// A file that is not the disc's, one too large, none at all, or no server: the rip is done
// all the same, and the line says what the database gave.
TEST(RipDiscSecure, ADatabaseThatFailsTellsWhyAndTheRipIsDoneAllTheSame) {
  testutil::AudioDisc disc = ThreeTracks();
  const Layout layout = LayoutOf(disc, 3);
  const testutil::OracleDisc id = testutil::OracleDiscId(layout.leadout, layout.starts);
  const Bytes good = testutil::OracleDatabase(3, id, {{{2, 1, 1}, {2, 2, 2}, {2, 3, 3}}});
  testutil::OracleDisc other = id;
  other.id1 += 1;
  struct Row {
    std::string name;
    std::optional<Bytes> file;  // nothing: none there
    bool listening;
    std::string line, word;
  };
  const std::string failed = "corvane rip-disc: AccurateRip: the lookup failed (";
  std::vector<std::string> crcs;
  for (int n = 1; n <= 3; ++n)
    crcs.push_back(Hex(testutil::OracleChecksums(disc.Track(n), n == 1, n == 3).at("crc32")));
  testutil::TempDir served;
  testutil::HttpFolderServer http(served.Path());
  ASSERT_NE(http.Port(), 0);
  testutil::CddbServer cddb({});
  int rows = 0;
  for (const Row& row : {
           Row{"cut short", Bytes(good.begin(), good.begin() + long(good.size()) - 5), true,
               failed + "The AccurateRip database file is damaged: record 1 is cut short: ",
               "failed"},
           Row{"another disc's",
               testutil::OracleDatabase(3, other, {{{2, 1, 1}, {2, 2, 2}, {2, 3, 3}}}), true,
               failed + "The AccurateRip database file is damaged: record 1 is not of this disc",
               "failed"},
           Row{"too large", Bytes(1024 * 1024 + 1, 0x5A), true,
               failed +
                   "The AccurateRip database file is too large (over 1048576 bytes) (error 133)); "
                   "the tracks are not checked\n",
               "failed"},
           Row{"none", std::nullopt, true,
               "corvane rip-disc: AccurateRip: the database has no rips of this disc\n",
               "not-in-database"},
           Row{"no server", std::nullopt, false,
               failed + "Could not reach the AccurateRip database", "failed"},
       }) {
    SCOPED_TRACE(row.name);
    testutil::TempDir dir;
    // Each row's file below a folder of its own.
    const std::string base = "/" + std::to_string(++rows);
    fs::create_directories(fs::path(served.Path() + base + id.path).parent_path());
    if (row.file) testutil::WriteFile(served.Path() + base + id.path, *row.file);
    // Port 1: nothing listens there.
    const std::string url = row.listening ? http.Url() + base : "http://127.0.0.1:1";
    testutil::RunResult r = testutil::ToolInProcess(
        {"rip-disc", "--drive", std::string(1, disc.Letter()), "--format", "wav", "--server",
         "127.0.0.1", "--port", std::to_string(cddb.Port()), "--accuraterip-url", url,
         "--output-dir", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_THAT(r.error, HasSubstr(row.line));
    for (int n = 1; n <= 3; ++n) {
      EXPECT_TRUE(testutil::WavDataChunk(Track(dir.Path(), n)) == disc.Track(n));
      EXPECT_THAT(
          r.error,
          HasSubstr("track " + std::to_string(n) + ": CRC32 " + crcs[size_t(n - 1)] + ", " +
                    (row.word == "failed" ? "Not checked with AccurateRip" : "Not in database") +
                    "\n"));
    }
    EXPECT_THAT(Log(dir.Path()), HasSubstr("AccurateRip:  " + row.word));
  }
  // An https:// address is spoken over TLS, and a certificate nobody vouches for is refused.
  {
    testutil::TempDir keys;
    const std::string pem = keys.File("server.pem");
    ASSERT_EQ(testutil::Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                            "/CN=127.0.0.1 -keyout " +
                            Quote(pem) + " -out " + Quote(pem))
                  .status,
              0);
    testutil::HttpFolderServer https(served.Path(), pem);
    ASSERT_NE(https.Port(), 0);
    testutil::TempDir dir;
    testutil::RunResult r = testutil::ToolInProcess(
        {"rip-disc", "--drive", std::string(1, disc.Letter()), "--format", "wav", "--server",
         "127.0.0.1", "--port", std::to_string(cddb.Port()), "--accuraterip-url",
         https.Url() + "/1", "--output-dir", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_THAT(r.error, HasSubstr(failed + "Could not reach the AccurateRip database: "
                                            "Unacceptable TLS certificate"));
  }
  // Not asked: said so, and nothing is fetched.
  testutil::TempDir dir;
  for (const std::string option : {"--no-lookup", "--no-accuraterip"}) {
    testutil::RunResult r = testutil::ToolInProcess(
        {"rip-disc", "--drive", std::string(1, disc.Letter()), "--format", "wav", option,
         "--server", "127.0.0.1", "--port", "1", "-y", "--output-dir", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_THAT(r.error, HasSubstr("corvane rip-disc: AccurateRip: not asked (" + option + ")\n"));
    EXPECT_THAT(Log(dir.Path()), HasSubstr("AccurateRip:  skipped: " + option + "\n"));
  }
}

// The log's last line is the SHA-256 of the lines above it, as sha256sum computes it;
// check-log tells a log as written from one edited, cut short or not there.
TEST(RipDiscSecure, TheLogEndsInItsOwnChecksumAndCheckLogTellsAnEditedOne) {
  testutil::AudioDisc disc({20 * 2352, 10 * 2352});
  testutil::TempDir dir;
  testutil::RunResult r =
      testutil::ToolInProcess({"rip-disc", "--drive", std::string(1, disc.Letter()), "--format",
                               "wav", "--no-lookup", "-q", "--output-dir", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.error;
  const std::string path = std::string(dir.Path())
                               .append("/")
                               .append(kUnknown)
                               .append("/")
                               .append(kUnknown)
                               .append(".log");
  const std::string log = ReadText(path);
  testutil::RunResult sum = testutil::Run("head -n -1 " + Quote(path) + " | sha256sum");
  ASSERT_EQ(sum.status, 0);
  EXPECT_THAT(log, ::testing::EndsWith("\nLog checksum (SHA-256 of the lines above): " +
                                       sum.output.substr(0, 64) + "\n"));
  const std::string edited = dir.File("edited.log"), cut = dir.File("cut.log");
  std::string changed = log;
  changed[changed.find("ripped")] = 'R';
  testutil::WriteFile(edited, Bytes(changed.begin(), changed.end()));
  testutil::WriteFile(cut, Bytes(log.begin(), log.begin() + long(log.size() / 2)));
  const std::string appended = path + ".appended", crlf = path + ".crlf", byte = path + ".byte";
  const std::string more = log + "a line added\n";
  testutil::WriteFile(appended, Bytes(more.begin(), more.end()));
  std::string dos;
  for (char c : log) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  testutil::WriteFile(crlf, Bytes(dos.begin(), dos.end()));
  testutil::WriteFile(byte, Bytes(log.begin(), log.end() - 1));
  struct Row {
    std::string file;
    int status;
    std::string said;
  };
  for (const Row& row :
       {Row{path, 0, path + ": as written: its checksum holds\n"},
        Row{edited, 1, edited + ": CHANGED since it was written: its checksum does not hold\n"},
        Row{cut, 1, cut + ": has no checksum line: not a rip-disc log, or cut short\n"},
        // The checksum line is there, but not as the log's last line.
        Row{appended, 1, appended + ": CHANGED since it was written: its checksum does not hold\n"},
        Row{crlf, 1, crlf + ": CHANGED since it was written: its checksum does not hold\n"},
        Row{byte, 1, byte + ": CHANGED since it was written: its checksum does not hold\n"}}) {
    testutil::RunResult checked = testutil::Tool("check-log " + Quote(row.file));
    EXPECT_EQ(checked.status, row.status) << row.file;
    EXPECT_EQ(checked.output, row.said);
  }
  testutil::RunResult missing =
      testutil::Tool("check-log " + Quote(dir.File("none.log")) + " " + Quote(path));
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.error, HasSubstr("corvane check-log: cannot read " + dir.File("none.log") +
                                       ": No such file or directory\n"));
  EXPECT_THAT(testutil::Tool("check-log " + Quote(dir.Path())).error,
              HasSubstr("corvane check-log: cannot read " + dir.Path() + ": it is a folder\n"));
  EXPECT_EQ(testutil::Tool("check-log").status, 2);
}

// The log's SHA-256 against sha256sum's, at every length around the padding's edges.
TEST(RipDiscSecure, Sha256IsSha256sums) {
  testutil::TempDir dir;
  for (size_t length : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 70000}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('a' + (i * 7 + length) % 26);
    testutil::WriteFile(dir.File("t"), Bytes(text.begin(), text.end()));
    testutil::RunResult sum = testutil::Run("sha256sum " + Quote(dir.File("t")));
    ASSERT_EQ(sum.status, 0);
    EXPECT_EQ(cli::Sha256Hex(text), sum.output.substr(0, 64)) << length;
  }
}

}  // namespace corvane
