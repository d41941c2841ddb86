// `corvane codecs`: the compression manager's tags and the Windows Media Audio codecs, with
// their formats, as text and as JSON that python reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TestUtil.h"

namespace corvane {

using testutil::Quote;

namespace {

// `options` goes into the command line unquoted, so it may hold several words; a word with blanks
// in it would need Quote.
testutil::RunResult Codecs(const std::string& options) {
  return testutil::Run(Quote(testutil::Cli()) + " codecs " + options);
}

// getline drops the line ends, and a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(CmdCodecs, ListsEveryTagAndCodecWithItsFormats) {
  testutil::RunResult r = Codecs("");
  ASSERT_EQ(r.status, 0) << r.error;
  std::vector<std::string> lines = Lines(r.output);
  // Whole lines are compared, so the indentation that sets formats below their tag or codec counts
  // too. The order of the lines is not checked here; the JSON test pins the order of tags and
  // codecs.
  for (const std::string& expected : {
           std::string("  PCM  (Microsoft PCM Converter)"),
           std::string("      44.100 kHz, 16 Bit, Stereo"),
           std::string("  GSM 6.10  (FFmpeg GSM 6.10 Audio CODEC)"),
           std::string("      8.000 kHz, Mono"),
           std::string("  MPEG Layer-3  (FFmpeg MPEG Layer-3 Codec (LAME))"),
           std::string("      320 kBit/s, 48,000 Hz, Stereo"),
           std::string("  0  Windows Media Audio V2"),
           std::string("  1  Windows Media Audio V1"),
           std::string("      0  320 kbps, 48 kHz, stereo CBR"),
       })
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

TEST(CmdCodecs, JsonHoldsTheSameLists) {
  // What python makes of the JSON: each tag with its driver and format count, each codec
  // with its format count, and one format of each kind.
  testutil::RunResult r = testutil::Run(
      Quote(testutil::Cli()) + " codecs --json | " + testutil::Python() +
      " -c 'import json, sys; d = json.load(sys.stdin)\n"
      "for t in d[\"acm\"]: print(t[\"tag\"], \"|\", t[\"driver\"], \"|\", len(t[\"formats\"]), "
      "bool(t[\"features\"] and t[\"copyright\"] and t[\"licensing\"]))\n"
      "for w in d[\"wma\"]: print(w[\"index\"], w[\"codec\"], len(w[\"formats\"]))\n"
      "print(d[\"acm\"][0][\"formats\"][-1]); print(d[\"wma\"][1][\"formats\"][-1])'");
  // Output that is not valid JSON makes json.load raise, and python then ends with a nonzero
  // status.
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.output,
            "PCM | Microsoft PCM Converter | 88 True\n"
            "CCITT A-Law | FFmpeg CCITT G.711 A-Law and u-Law CODEC | 8 True\n"
            "CCITT u-Law | FFmpeg CCITT G.711 A-Law and u-Law CODEC | 8 True\n"
            "IMA ADPCM | FFmpeg IMA ADPCM CODEC | 8 True\n"
            "Microsoft ADPCM | FFmpeg Microsoft ADPCM CODEC | 8 True\n"
            "GSM 6.10 | FFmpeg GSM 6.10 Audio CODEC | 4 True\n"
            "MPEG Layer-3 | FFmpeg MPEG Layer-3 Codec (LAME) | 216 True\n"
            "0 Windows Media Audio V2 29\n"
            "1 Windows Media Audio V1 29\n"
            "96.000 kHz, 32 Bit, Stereo\n"
            "24 kbps, 8 kHz, mono CBR\n");
}

// A stray word is a usage error with status 2, not a filter on the list. The comparison covers the
// whole error output, line end included.
TEST(CmdCodecs, TakesNoWords) {
  testutil::RunResult r = Codecs("PCM");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.error, "corvane codecs: unexpected word \"PCM\" (see corvane codecs --help)\n");
}

}  // namespace corvane
