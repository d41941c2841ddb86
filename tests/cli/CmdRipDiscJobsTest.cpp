// rip-disc --jobs: the disc read once, in order, and its tracks encoded on threads of their
// own make every file one job makes, byte for byte (Ogg Vorbis but for its random stream
// serial number), and the same log but for the timings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "InProcess.h"
#include "cli/LogSeal.h"
#include "fixtures/SheetDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"
#include "fixtures/ToolRun.h"

namespace corvane {

using ::testing::HasSubstr;
using testutil::Quote;
using testutil::ReadText;
using testutil::FilesBelow;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Real sound with every name the disc can give, a hidden track, ISRCs and a pregap.
std::string Sheet() {
  return "CATALOG 0123456789012\nPERFORMER \"The Players\"\nTITLE \"Together\"\n"
         "FILE \"disc.bin\" BINARY\n"
         "  TRACK 01 AUDIO\n    TITLE \"One\"\n    ISRC GBAYE0000001\n"
         "    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
         "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:03:00\n"
         "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    PERFORMER \"A Guest\"\n"
         "    INDEX 00 00:04:30\n    INDEX 01 00:05:00\n"
         "  TRACK 04 AUDIO\n    TITLE \"Four\"\n    INDEX 01 00:06:30\n";
}

Bytes DiscBytes() {
  Bytes bin = testutil::TestDisc::Sectors(testutil::MusicPcm(6.5), 488);
  const Bytes speech = testutil::TestDisc::Sectors(testutil::SpeechPcm("Four, the last."), 150);
  bin.insert(bin.end(), speech.begin(), speech.end());
  return bin;
}

// The log without what tells the run apart from another: the time it was written, how many
// jobs, the seconds each track took, the whole rip's time, and its checksum line.
std::string Untimed(const std::string& log) {
  EXPECT_EQ(cli::CheckSeal(log), cli::SealState::Intact);
  std::string text = log.substr(0, log.rfind("Log checksum"));
  for (const auto& [pattern, with] :
       {std::pair<const char*, const char*>{"Written: .*\n", "Written:\n"},
        {"--jobs [0-9]+", "--jobs"},
        {", [0-9.]+ s\n", "\n"},
        {" in [0-9]+:[0-9]{2},", " in,"}})
    text = std::regex_replace(text, std::regex(pattern), with);
  return text;
}

// An Ogg Vorbis file with its stream serial numbers and page checksums blanked: what is
// left is the same for two encodings of the same audio and tags.
Bytes WithoutSerials(Bytes ogg) {
  for (size_t at = 0; at + 27 <= ogg.size();) {
    EXPECT_EQ(std::string(ogg.begin() + long(at), ogg.begin() + long(at) + 4), "OggS");
    if (std::string(ogg.begin() + long(at), ogg.begin() + long(at) + 4) != "OggS") break;
    std::fill(ogg.begin() + long(at) + 14, ogg.begin() + long(at) + 18, 0);
    std::fill(ogg.begin() + long(at) + 22, ogg.begin() + long(at) + 26, 0);
    const size_t segments = ogg[at + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
    at += 27 + segments + body;
  }
  return ogg;
}

}  // namespace

TEST(RipDiscJobs, ThreadsOfTheirOwnEncodeTheFilesOneJobMakes) {
  testutil::SheetDisc disc(Sheet(), DiscBytes());
  for (const std::string format : {"mp3", "ogg", "ape", "wma", "wav"}) {
    SCOPED_TRACE(format);
    testutil::TempDir dir;
    const std::string out = dir.File("out");
    for (const std::string jobs : {"1", "4"}) {
      testutil::RunResult r = testutil::ToolInProcess(
          {"rip-disc", "--drive", std::string(1, disc.Letter()), "--format", format, "--no-lookup",
           "--htoa", "--verify", "--offset", "+30", "-q", "--jobs", jobs, "--output-dir", out});
      ASSERT_EQ(r.status, 0) << r.error;
      EXPECT_EQ(r.error, "");
      // The same folder for both runs, so that the logs name the same paths.
      fs::rename(out, dir.File("jobs" + jobs));
    }
    const std::vector<std::string> files = FilesBelow(dir.File("jobs1"));
    ASSERT_EQ(files.size(), 8u);  // five tracks, the playlist, the cue sheet, the log
    EXPECT_EQ(FilesBelow(dir.File("jobs4")), files);
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const Bytes one = testutil::ReadFile(dir.File("jobs1/" + file));
      const Bytes four = testutil::ReadFile(dir.File("jobs4/" + file));
      if (file.ends_with(".log")) {
        EXPECT_EQ(Untimed(ReadText(dir.File("jobs4/" + file))),
                  Untimed(ReadText(dir.File("jobs1/" + file))));
      } else if (file.ends_with(".ogg")) {
        EXPECT_TRUE(WithoutSerials(four) == WithoutSerials(one));
      } else {
        EXPECT_TRUE(four == one);
      }
    }
    // The tags came along (as mutagen reads them): the guest is track 3's artist.
    EXPECT_THAT(
        testutil::MutagenTags(dir.File("jobs4/The Players - Together/03 - Three." + format)),
        ::testing::ContainsRegex("(TPE1|artist|Artist|Author|IART)=A Guest\n"));
  }
}

}  // namespace corvane
