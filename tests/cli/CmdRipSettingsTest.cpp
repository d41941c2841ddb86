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

// The disc image is built once for the suite because the tests merely read it, while gtest makes a
// new fixture object, and so a new temporary folder, for each test. Files left by one test
// therefore cannot reach another.
struct CmdRipSettings : ::testing::Test {
  static void SetUpTestSuite() { disc = new TestDisc({testutil::MusicPcm(2.0)}, false); }
  static void TearDownTestSuite() {
    // The pointer is cleared so that a repeated run of the suite starts from the same state as the
    // first one.
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;

  // The options go to the shell unquoted so that it splits them into words; a value with spaces
  // must bring its own quotes, as '8.000 kHz, Mono' does. -y lets the rows of a table reuse one
  // output name, and -q keeps progress off standard error, where the usage test counts lines.
  testutil::RunResult Rip(const std::string& options, const std::string& out) {
    return testutil::Run(Quote(testutil::Cli()) + " --image " + Quote(disc->Cue()) +
                         " rip -q -y --track 1 --output " + Quote(out) + " " + options);
  }
};

TestDisc* CmdRipSettings::disc = nullptr;

// One property of a file: an ffprobe entry ("stream=bit_rate"), mutagen's reading of an MP3
// ("mutagen=bitrate_mode") or the Monkey's Audio level ("ape=level").
std::string Judge(const std::string& path, const std::string& what) {
  if (what == "ape=level") return std::to_string(testutil::ProbeApe(path).level);
  const std::string mutagen = "mutagen=";
  // A search from position 0 backwards can match only at the start, so this tests for the prefix;
  // what follows it is the attribute name handed to Python.
  if (what.rfind(mutagen, 0) == 0) {
    testutil::RunResult r =
        testutil::Run(testutil::Python() +
                      " -c 'import sys, mutagen.mp3 as m; print(getattr(m.MP3(sys.argv[1]).info, "
                      "sys.argv[2]))' " +
                      Quote(path) + " " + what.substr(mutagen.size()));
    // Without a newline, find gives npos and the whole output is kept. A script that fails prints
    // nothing, and the empty string then matches no expected value in the tables.
    return r.output.substr(0, r.output.find('\n'));
  }
  return testutil::Probe(path, what);
}

// The index of a Windows Media Audio format of a codec, as `corvane codecs --json` lists it.
std::string WmaFormatIndex(const std::string& codec, const std::string& format) {
  // Python finds the codec by its name and the format by its position in that codec's list, and
  // prints both numbers on one line, such as "1 7". An unknown name raises an exception in the
  // script, so nothing is printed and the result is empty. The script holds double quotes only,
  // since the shell gets it in single ones.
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
  // A result without a blank means the lookup failed. Going on would be misleading: npos + 1 wraps
  // to 0, so codec and format would both become the whole string.
  ASSERT_NE(wma.find(' '), std::string::npos) << wma;
  const std::string wmaCodec = wma.substr(0, wma.find(' ')),
                    wmaFormat = wma.substr(wma.find(' ') + 1);
  // Each pair holds a property as Judge takes it and the text Judge must return, so numbers are
  // compared as strings.
  struct Row {
    std::string options;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // A 0 in --wav keeps the disc's own value: 0:1:0 changes the channels alone and leaves 44100 Hz
  // and 16 bits. --mp3-vbr off without a bitrate gives a constant 128 kbps. Monkey's Audio levels
  // 0 to 4 stand for 1000 to 5000, so 4 is read back as 5000.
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
    // The name has no extension, so --format alone decides what is written.
    std::string out = dir.File("out");
    testutil::RunResult result = Rip(r.options, out);
    // Without a file the checks below would only add noise, so a failed rip ends the test; a wrong
    // property lets the remaining ones be reported too.
    ASSERT_EQ(result.status, 0) << result.error;
    for (const auto& [what, value] : r.expected) EXPECT_EQ(Judge(out, what), value) << what;
    std::string errors;
    // The samples are not looked at. Decoding the whole file catches audio that ffmpeg complains
    // about even though the header reads as expected.
    testutil::DecodeWithFfmpeg(out, "s16le", &errors);
    EXPECT_EQ(errors, "");
  }
}

TEST_F(CmdRipSettings, ValuesAFormatCannotTakeAreUsageErrors) {
  struct Row {
    std::string options;
    std::string message;
  };
  // A message may be just a part of the printed line. Bitrate 129 is in no MPEG table, 144 is in
  // the one for low sample rates only, hence the hint to add such a rate, and 320 is above the 160
  // that 22050 Hz allows. The tag gsm fails where GSM is accepted above, so case counts.
  // 2003-02-30 has the right shape but names no day.
  for (const Row& r : {
           Row{"--format wav --wav 44100:2", "--wav takes RATE:CHANNELS:BITS"},
           Row{"--format wav --wav x:2:16", "--wav takes RATE:CHANNELS:BITS"},
           Row{"--format wav --wav 500:2:16", "--wav takes a rate of 1000 to 384000 Hz"},
           Row{"--format wav --wav 44100:3:16", "--wav takes 1 or 2 channels"},
           Row{"--format wav --wav 44100:2:12", "--wav takes 8, 16, 24 or 32 bits"},
           Row{"--format acm --acm-tag gsm --acm-format '8.000 kHz, Mono'",
               "no compression manager tag with \"gsm\""},
           Row{"--format acm --acm-tag GSM", "has a format with \"44.100 kHz, 16 Bit, Stereo\""},
           Row{"--format mp3 --mp3-vbr fast", "--mp3-vbr takes off, mt, rh, abr or mtrh"},
           Row{"--format mp3 --mp3-mode quad",
               "--mp3-mode takes stereo, joint, dual, mono or auto"},
           Row{"--format mp3 --mp3-quality 0", "--mp3-quality takes a whole number from 1 to 9"},
           Row{"--format mp3 --mp3-bitrate 400", "--mp3-bitrate takes a whole number from 8"},
           Row{"--format mp3 --mp3-bitrate 129",
               "--mp3-bitrate 129 is no MPEG bitrate without --mp3-samplerate; it takes 8, 16, "
               "24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320"},
           Row{"--format mp3 --mp3-bitrate 144", "add --mp3-samplerate 16000, 22050 or 24000"},
           Row{"--format mp3 --mp3-bitrate 320 --mp3-samplerate 22050",
               "--mp3-bitrate 320 is no MPEG bitrate at 22050 Hz; it takes 8, 16, 24, 32, 40, "
               "48, 56, 64, 80, 96, 112, 128, 144 or 160"},
           Row{"--format mp3 --mp3-max-bitrate 144",
               "--mp3-max-bitrate 144 is no MPEG-1 bitrate without --mp3-samplerate"},
           Row{"--format mp3 --mp3-min-bitrate 256 --mp3-max-bitrate 64",
               "--mp3-min-bitrate 256 is above --mp3-max-bitrate 64"},
           Row{"--format mp3 --mp3-abr-bitrate 300 --mp3-max-bitrate 256",
               "--mp3-abr-bitrate 300 lies outside 8 to 256 kbps"},
           Row{"--format mp3 --mp3-abr-bitrate 192 --mp3-samplerate 22050",
               "--mp3-abr-bitrate 192 is above the 160 kbps MPEG-2 reaches at 22050 Hz"},
           Row{"--format mp3 --mp3-samplerate 44000", "--mp3-samplerate takes 8000, 11025"},
           Row{"--format mp3 --mp3-bitrate 192 --mp3-vbr mtrh",
               "--mp3-bitrate is a constant bitrate; it does not go with --mp3-vbr mtrh"},
           Row{"--format mp3 --mp3-bitrate 192 --mp3-vbr-quality 1",
               "--mp3-vbr-quality is for VBR (mtrh, rh, mt); it does not go with --mp3-bitrate"},
           Row{"--format mp3 --mp3-bitrate 192 --mp3-max-bitrate 256",
               "--mp3-max-bitrate is for VBR and ABR"},
           Row{"--format mp3 --mp3-abr-bitrate 192 --mp3-vbr rh",
               "--mp3-abr-bitrate is an average bitrate; it does not go with --mp3-vbr rh"},
           Row{"--format ogg --ogg-quality 11", "--ogg-quality takes a whole number from 0 to 10"},
           Row{"--format ogg --ogg-quality 5 --ogg-bitrate 128", "exclude each other"},
           // Inside what the option once promised, outside what libvorbis codes.
           Row{"--format ogg --ogg-bitrate 32",
               "--ogg-bitrate takes 45 to 500 kbps, what libvorbis codes CD audio at, not 32"},
           Row{"--format ape --ape-level 5", "--ape-level takes a whole number from 0 to 4"},
           Row{"--format wma --wma-codec 9",
               "--wma-codec 9 is not a Windows Media Audio codec of this machine, which has 0 "
               "to 1"},
           Row{"--format wma --wma-codec 1 --wma-format 99",
               "--wma-format 99 is not a format of codec 1, which has 0 to 28"},
           Row{"--format ogg --mp3-bitrate 192", "--mp3-bitrate applies to --format mp3, not ogg"},
           Row{"--format wav --acm-tag PCM", "--acm-tag applies to --format acm, not wav"},
           Row{"--format wav --year 03", "--year takes a year: YYYY, YYYY-MM or YYYY-MM-DD"},
           Row{"--format wav --year 2003-02-30", "--year takes a year"},
       }) {
    SCOPED_TRACE(r.options);
    std::string out = dir.File("refused");
    testutil::RunResult result = Rip(r.options, out);
    // Status 2 marks a usage error, as opposed to the 1 of a rip that fails while running.
    EXPECT_EQ(result.status, 2) << result.error;
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
    // One newline means one line: the message comes without a usage text or a second complaint
    // after it.
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The rip writes to a .part name first, so its absence, too, shows that the options were
    // refused before any file was left behind.
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
  }
}

TEST_F(CmdRipSettings, EveryMp3BitrateTakenIsTheFilesBitrate) {
  // Without an output rate LAME lowers it for the low bitrates; with one, its table holds.
  struct Row {
    // Empty means that no output rate is asked for.
    std::string rate;
    std::vector<int> kbps;
  };
  // The first row is the list the usage error for 129 prints. It joins both MPEG tables, with 8,
  // 16 and 24 coming from the low-rate one; 144 is missing because it needs an explicit low rate,
  // and so stands in the 22050 Hz row. The other two rows try the ends of their tables.
  for (const Row& r :
       {Row{"", {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        Row{"--mp3-samplerate 22050", {8, 96, 144, 160}},
        Row{"--mp3-samplerate 48000", {32, 320}}}) {
    for (int kbps : r.kbps) {
      SCOPED_TRACE(std::to_string(kbps) + " " + r.rate);
      // Rip is given no --format here, so the extension must select MP3; the --mp3 options are
      // refused for other formats.
      std::string out = dir.File("cbr.mp3");
      testutil::RunResult result = Rip("--mp3-bitrate " + std::to_string(kbps) + " " + r.rate, out);
      ASSERT_EQ(result.status, 0) << result.error;
      // MPEG kilobits are thousands, so 144 must be read back as 144000.
      EXPECT_EQ(Judge(out, "stream=bit_rate"), std::to_string(kbps * 1000));
    }
  }
}

TEST_F(CmdRipSettings, Mp3ByDefaultIsWhatLamesV2MakesAndNothingIsCappedAt128) {
  // LAME through ffmpeg, as its users know it: -V 2, -V 1, --abr 192.
  testutil::WriteWav(dir.File("in.wav"), disc->Track(1));
  struct Row {
    std::string ours, lame;
    std::string mode;
  };
  // The empty options of the first row stand for the tool's defaults. In ffmpeg, -q:a N is LAME's
  // -V N, and -abr 1 turns the -b:a value from a constant rate into an average.
  for (const Row& r : {Row{"", "-q:a 2", "BitrateMode.VBR"},
                       Row{"--mp3-vbr-quality 1", "-q:a 1", "BitrateMode.VBR"},
                       Row{"--mp3-abr-bitrate 192", "-abr 1 -b:a 192k", "BitrateMode.ABR"}}) {
    SCOPED_TRACE(r.lame);
    std::string ours = dir.File("ours.mp3"), lame = dir.File("lame.mp3");
    ASSERT_EQ(Rip("--format mp3 " + r.ours, ours).status, 0);
    ASSERT_EQ(testutil::Run("ffmpeg -nostdin -v error -y -i " + Quote(dir.File("in.wav")) +
                            " -c:a libmp3lame " + r.lame + " " + Quote(lame))
                  .status,
              0);
    EXPECT_EQ(Judge(ours, "mutagen=bitrate_mode"), r.mode);
    EXPECT_EQ(Judge(ours, "mutagen=mode"), "1");  // joint stereo
    // stod throws on text that is not a number, so a file mutagen cannot read fails the test here
    // instead of being compared as zero.
    double got = std::stod(Judge(ours, "mutagen=bitrate")),
           expected = std::stod(Judge(lame, "mutagen=bitrate"));
    // 10% above 128 kbps is 140800 bit/s, which a file capped at 128 could not reach.
    EXPECT_GT(got, 128000 * 1.1);
    // The margin follows LAME's own result: at 190000 bit/s it is 3800, so 186200 to 193800 would
    // pass.
    EXPECT_NEAR(got, expected, expected * 0.02) << got;
  }
}

}  // namespace corvane
