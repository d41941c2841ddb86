// The encoder settings options of `corvane rip`, judged by the files they shape, and the
// usage errors of values the formats cannot take.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ApeUtil.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using testutil::Quote;
using testutil::TestDisc;

namespace {

struct CmdRipSettings : ::testing::Test {
  static void SetUpTestSuite() { disc = new TestDisc({testutil::MusicPcm(2.0)}, false); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;

  testutil::RunResult Rip(const std::string& options, const std::string& out) {
    return testutil::Run(Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                         " rip --track 1 --output " + Quote(out) + " " + options);
  }
};

TestDisc* CmdRipSettings::disc = nullptr;

// One property of a file: an ffprobe entry ("stream=bit_rate"), mutagen's reading of an MP3
// ("mutagen=bitrate_mode") or the Monkey's Audio level ("ape=level").
std::string Judge(const std::string& path, const std::string& what) {
  if (what == "ape=level") return std::to_string(testutil::ProbeApe(path).level);
  const std::string mutagen = "mutagen=";
  if (what.rfind(mutagen, 0) == 0) {
    testutil::RunResult r =
        testutil::Run(testutil::Python() +
                      " -c 'import sys, mutagen.mp3 as m; print(getattr(m.MP3(sys.argv[1]).info, "
                      "sys.argv[2]))' " +
                      Quote(path) + " " + what.substr(mutagen.size()));
    return r.output.substr(0, r.output.find('\n'));
  }
  return testutil::Probe(path, what);
}

// The index of a Windows Media Audio format of a codec, as `corvane codecs --json` lists it.
std::string WmaFormatIndex(const std::string& codec, const std::string& format) {
  testutil::RunResult r =
      testutil::Run(Quote(testutil::Cli()) + " codecs --json | " + testutil::Python() +
                    " -c 'import json, sys; d = json.load(sys.stdin)\n"
                    "c = [w for w in d[\"wma\"] if w[\"codec\"] == sys.argv[1]][0]\n"
                    "print(c[\"index\"], c[\"formats\"].index(sys.argv[2]))' " +
                    Quote(codec) + " " + Quote(format));
  return r.output.substr(0, r.output.find('\n'));
}

}  // namespace

TEST_F(CmdRipSettings, EachFormatsOptionsShowInItsFile) {
  std::string wma = WmaFormatIndex("Windows Media Audio V1", "64 kbps, 44 kHz, mono CBR");
  ASSERT_NE(wma.find(' '), std::string::npos) << wma;
  const std::string wmaCodec = wma.substr(0, wma.find(' ')),
                    wmaFormat = wma.substr(wma.find(' ') + 1);
  struct Row {
    std::string options;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  for (const Row& r : {
           Row{"--format wav --wav 22050:1:8",
               {{"stream=codec_name", "pcm_u8"},
                {"stream=sample_rate", "22050"},
                {"stream=channels", "1"}}},
           Row{"--format wav --wav 0:1:0",
               {{"stream=codec_name", "pcm_s16le"},
                {"stream=sample_rate", "44100"},
                {"stream=channels", "1"}}},
           Row{"--format acm --acm-tag GSM --acm-format '8.000 kHz, Mono'",
               {{"stream=codec_name", "gsm_ms"}, {"stream=sample_rate", "8000"}}},
           Row{"--format acm --acm-format '22.050 kHz, 8 Bit, Mono'",
               {{"stream=codec_name", "pcm_u8"}, {"stream=sample_rate", "22050"}}},
           Row{"--format mp3 --mp3-bitrate 160 --mp3-mode mono",
               {{"stream=bit_rate", "160000"},
                {"stream=channels", "1"},
                {"mutagen=bitrate_mode", "BitrateMode.CBR"}}},
           Row{"--format mp3 --mp3-abr-bitrate 128", {{"mutagen=bitrate_mode", "BitrateMode.ABR"}}},
           Row{"--format mp3 --mp3-vbr mtrh --mp3-vbr-quality 2 --mp3-max-bitrate 256",
               {{"mutagen=bitrate_mode", "BitrateMode.VBR"}}},
           Row{"--format mp3 --mp3-vbr off --mp3-samplerate 32000 --mp3-crc --mp3-mode joint "
               "--mp3-quality 7",
               {{"stream=sample_rate", "32000"},
                {"mutagen=protected", "True"},
                {"mutagen=mode", "1"},
                {"stream=bit_rate", "128000"}}},
           Row{"--format ogg --ogg-bitrate 96",
               {{"stream=codec_name", "vorbis"}, {"stream=bit_rate", "96000"}}},
           Row{"--format ogg --ogg-quality 8", {{"stream=bit_rate", "256000"}}},
           Row{"--format ape --ape-level 4", {{"ape=level", "5000"}}},
           Row{"--format ape --ape-level 0", {{"ape=level", "1000"}}},
           Row{"--format wma --wma-codec " + wmaCodec + " --wma-format " + wmaFormat,
               {{"stream=codec_name", "wmav1"},
                {"stream=channels", "1"},
                {"stream=bit_rate", "64000"}}},
       }) {
    SCOPED_TRACE(r.options);
    std::string out = dir.File("out");
    testutil::RunResult result = Rip(r.options, out);
    ASSERT_EQ(result.status, 0) << result.error;
    for (const auto& [what, value] : r.expected) EXPECT_EQ(Judge(out, what), value) << what;
    std::string errors;
    testutil::DecodeWithFfmpeg(out, "s16le", &errors);
    EXPECT_EQ(errors, "");
  }
}

TEST_F(CmdRipSettings, ValuesAFormatCannotTakeAreUsageErrors) {
  struct Row {
    std::string options;
    std::string message;
  };
  for (const Row& r : {
           Row{"--format wav --wav 44100:2", "--wav takes RATE:CHANNELS:BITS"},
           Row{"--format wav --wav x:2:16", "--wav takes RATE:CHANNELS:BITS"},
           Row{"--format wav --wav 500:2:16", "the rate is 1000 to 384000 Hz"},
           Row{"--format wav --wav 44100:3:16", "the channels are 1 or 2"},
           Row{"--format wav --wav 44100:2:12", "the bits are 8, 16, 24 or 32"},
           Row{"--format acm --acm-tag gsm --acm-format '8.000 kHz, Mono'",
               "no compression manager tag with \"gsm\""},
           Row{"--format acm --acm-tag GSM", "has a format with \"44.100 kHz, 16 Bit, Stereo\""},
           Row{"--format mp3 --mp3-vbr fast", "--mp3-vbr takes off, mt, rh, abr, mtrh"},
           Row{"--format mp3 --mp3-mode quad", "--mp3-mode takes stereo, joint, dual, mono, auto"},
           Row{"--format mp3 --mp3-quality 0", "--mp3-quality takes a whole number from 1 to 9"},
           Row{"--format mp3 --mp3-bitrate 400", "--mp3-bitrate takes a whole number from 8"},
           Row{"--format mp3 --mp3-samplerate 44000", "--mp3-samplerate takes 8000, 11025"},
           Row{"--format ogg --ogg-quality 11", "--ogg-quality takes a whole number from 0 to 10"},
           Row{"--format ogg --ogg-quality 5 --ogg-bitrate 128", "exclude each other"},
           Row{"--format ape --ape-level 5", "--ape-level takes a whole number from 0 to 4"},
           Row{"--format wma --wma-codec 9", "is not a Windows Media Audio format"},
           Row{"--format ogg --mp3-bitrate 192", "--mp3-bitrate applies to --format mp3"},
           Row{"--format wav --acm-tag PCM", "--acm-tag applies to --format acm"},
       }) {
    SCOPED_TRACE(r.options);
    std::string out = dir.File("refused");
    testutil::RunResult result = Rip(r.options, out);
    EXPECT_EQ(result.status, 2) << result.error;
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace corvane
