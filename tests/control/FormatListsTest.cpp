// The control's listing of the compression manager's codecs: GetTags with its filter and
// TagCodecs events, GetFormatsByTag with TagFormats, GetTagInfo, and Error 25.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ControlHarness.h"
#include "fixtures/TestDisc.h"
#include "platform/acm/AcmRegistry.h"

namespace corvane {

using testutil::ControlHarness;
using testutil::TestDisc;
using Names = std::vector<std::string>;

namespace {

// Checks the codec catalogue that a control builds in GetTags and searches in GetFormatsByTag and
// GetTagInfo. Each listing clears the harness's recorded events, makes one call, and compares both
// the names reported through events and the returned number. The searches read what the latest
// GetTags left behind, so most tests list first and query afterwards. The final test stands
// outside the fixture and runs two controls on two threads to show that their catalogues stay
// apart.
const Names kEveryTag = {"PCM",      "CCITT A-Law", "CCITT u-Law", "IMA ADPCM", "Microsoft ADPCM",
                         "GSM 6.10", "MPEG Layer-3"};

// GSM 6.10 is mono only.
const Names kStereoTags = {"PCM",       "CCITT A-Law",     "CCITT u-Law",
                           "IMA ADPCM", "Microsoft ADPCM", "MPEG Layer-3"};

// The disc is built once for the suite, while GoogleTest makes a new fixture object for each test.
// Every test therefore starts with its own harness and control, and with no listing done yet.
struct Lists : ::testing::Test {
  static void SetUpTestSuite() { disc = new TestDisc({TestDisc::Pattern(75, 5)}); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;

  ControlHarness harness{*disc};
  // Bound to the harness's control, so it has to be declared after harness: members are
  // initialised in declaration order.
  corvane::cCorvane& control = harness.Control();

  Names Tags(int32_t tag, int32_t rate, int32_t channels, int32_t bits, int32_t flags,
             int32_t* answer) {
    // Drops events of earlier calls, so the names taken below come from this listing alone. The
    // call's own return value goes out through answer.
    harness.events.clear();
    *answer = control.GetTags(tag, rate, channels, bits, corvane::eTagsMode(flags));
    return harness.Take("TagCodecs");
  }
  // Clears only the recorded events. The catalogue stays as the last GetTags left it, which is
  // what this search reads.
  Names Formats(const std::string& tag, int32_t* answer) {
    harness.events.clear();
    *answer = control.GetFormatsByTag(tag);
    return harness.Take("TagFormats");
  }
};

TestDisc* Lists::disc = nullptr;

}  // namespace

TEST_F(Lists, TheCatalogueIsReadAsTheLastListingLeftIt) {
  // No call here is expected to return -2, so a 0 afterwards shows that the call really supplied
  // it.
  int32_t answer = -2;
  // With no GetTags call yet there is nothing to search: the info is empty, no format is reported
  // and the answer is 0.
  EXPECT_EQ(control.GetTagInfo("PCM"), "");
  EXPECT_EQ(Formats("PCM", &answer), Names{});
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(Tags(0, 0, 0, 0, corvane::ACM_ALL, &answer), kEveryTag);
  EXPECT_EQ(answer, 1) << "the tag count of the last driver reported";
  EXPECT_EQ(Formats("PCM", &answer).size(), 88u);
  // The answer is the index of the last format, not the count: 88 formats give 87.
  EXPECT_EQ(answer, 87);
  // A later listing with a filter is what the next reads find.
  Tags(0, 0, 0, 0, corvane::ACM_NCHANNELS, &answer);
  // The stereo filter leaves half of the 88 PCM formats.
  EXPECT_EQ(Formats("PCM", &answer).size(), 44u);
}

TEST_F(Lists, ZeroArgumentsStandForCdPcm) {
  struct Row {
    int32_t flags;
    Names tags;
    // A plain function pointer is enough because the lambdas in the rows capture nothing.
    bool (*passes)(const std::string& format);
  };
  for (const Row& r : {
           Row{corvane::ACM_WFORMATTAG, {"PCM"}, [](const std::string&) { return true; }},
           Row{corvane::ACM_NCHANNELS, kStereoTags,
               [](const std::string& f) { return f.ends_with(", Stereo"); }},
           Row{corvane::ACM_NSAMPLESPERSEC, kEveryTag,
               [](const std::string& f) { return f.starts_with("44.100 kHz, "); }},
           Row{corvane::ACM_WBITSPERSAMPLE,
               {"PCM"},
               [](const std::string& f) { return f.find(", 16 Bit, ") != std::string::npos; }},
       }) {
    SCOPED_TRACE(r.flags);
    int32_t answer = 0;
    EXPECT_EQ(Tags(0, 0, 0, 0, r.flags, &answer), r.tags);
    Names formats = Formats("PCM", &answer);
    EXPECT_FALSE(formats.empty());
    // Holds for every filter because the answer is a last index; the check above rules out an
    // empty list, for which this sum would give -1.
    EXPECT_EQ(answer, int32_t(formats.size()) - 1);
    for (const std::string& f : formats) EXPECT_TRUE(r.passes(f)) << f;
  }
  int32_t answer = 0;
  Tags(0, 0, 0, 0,
       corvane::ACM_WFORMATTAG | corvane::ACM_NCHANNELS | corvane::ACM_NSAMPLESPERSEC |
           corvane::ACM_WBITSPERSAMPLE,
       &answer);
  // All four filters together leave a single format. Its answer of 0 equals that of an unknown
  // name, so only the reported names tell the two apart.
  EXPECT_EQ(Formats("PCM", &answer), Names{"44.100 kHz, 16 Bit, Stereo"});
  EXPECT_EQ(answer, 0);
}

TEST_F(Lists, ADriverIsReportedWhenItsFirstTagHasFormats) {
  struct Row {
    int32_t tag, rate, channels, bits, flags;
    Names tags;
    int32_t answer;
    const char* what;
  };
  using corvane::ACM_NCHANNELS, corvane::ACM_NSAMPLESPERSEC, corvane::ACM_WFORMATTAG;
  // Filtering decides on whole drivers. Tag 6 matches the first tag of the A-Law driver, so both
  // its tags are listed and the answer is 2; tag 7 matches only the second, so nothing is listed
  // and the answer is 0.
  for (const Row& r : {
           // u-Law has no format of tag 6 but comes with the driver's first tag.
           Row{6, 0, 0, 0, ACM_WFORMATTAG, {"CCITT A-Law", "CCITT u-Law"}, 2, "A-Law"},
           Row{7, 0, 0, 0, ACM_WFORMATTAG, {}, 0, "u-Law, the driver's second tag"},
           Row{0, 8000, 1, 0, ACM_NSAMPLESPERSEC | ACM_NCHANNELS, kEveryTag, 1, "8 kHz mono"},
           Row{0,
               0,
               0,
               0,
               corvane::ACM_SUGGEST,
               {"PCM", "CCITT A-Law", "CCITT u-Law", "IMA ADPCM", "Microsoft ADPCM",
                "MPEG Layer-3"},
               1,
               "suggested for CD audio: GSM takes mono only"},
           Row{0, 0, 0, 0, corvane::ACM_HARDWARE, {}, 0, "hardware"},
           Row{0, 0, 0, 0, 1, {}, 0, "a flag the manager does not know"},
       }) {
    SCOPED_TRACE(r.what);
    int32_t answer = -2;
    EXPECT_EQ(Tags(r.tag, r.rate, r.channels, r.bits, r.flags, &answer), r.tags);
    EXPECT_EQ(answer, r.answer);
  }
  int32_t answer = -2;
  Tags(6, 0, 0, 0, ACM_WFORMATTAG, &answer);
  // u-Law is in the catalogue here but holds no formats, so its last index is 0 - 1 = -1. A name
  // that is not found gives 0 instead.
  EXPECT_EQ(Formats("CCITT u-Law", &answer), Names{});
  EXPECT_EQ(answer, -1) << "a tag without formats";
}

TEST_F(Lists, FormatsByTagTakeTheFirstTagBeginningWithTheName) {
  int32_t answer = 0;
  Tags(0, 8000, 1, 0, corvane::ACM_NSAMPLESPERSEC | corvane::ACM_NCHANNELS, &answer);
  struct Row {
    std::string name;
    Names formats;
    int32_t answer;
  };
  // The name must be a case-sensitive prefix of the tag. "CCITT" stops at A-Law, the first match,
  // and the empty name matches PCM, the first tag; "Layer-3" occurs only inside a tag, and "GSM
  // 6.10 and more" is longer than the tag it resembles.
  for (const Row& r : {
           Row{"GSM", {"8.000 kHz, Mono"}, 0},
           Row{"CCITT", {"8.000 kHz, 8 Bit, Mono"}, 0},
           Row{"",
               {"8.000 kHz, 8 Bit, Mono", "8.000 kHz, 16 Bit, Mono", "8.000 kHz, 24 Bit, Mono",
                "8.000 kHz, 32 Bit, Mono"},
               3},
           Row{"MPEG Layer-3",
               {"8 kBit/s, 8,000 Hz, Mono", "16 kBit/s, 8,000 Hz, Mono",
                "24 kBit/s, 8,000 Hz, Mono", "32 kBit/s, 8,000 Hz, Mono",
                "40 kBit/s, 8,000 Hz, Mono", "48 kBit/s, 8,000 Hz, Mono",
                "56 kBit/s, 8,000 Hz, Mono", "64 kBit/s, 8,000 Hz, Mono"},
               7},
           Row{"gsm", {}, 0},
           Row{"Layer-3", {}, 0},
           Row{"GSM 6.10 and more", {}, 0},
       }) {
    SCOPED_TRACE(r.name);
    answer = -2;
    EXPECT_EQ(Formats(r.name, &answer), r.formats);
    EXPECT_EQ(answer, r.answer);
  }
}

TEST_F(Lists, TagInfoIsTheDriversFourLines) {
  int32_t answer = 0;
  Tags(0, 0, 0, 0, corvane::ACM_ALL, &answer);
  struct Row {
    std::string name;
    std::string driver, copyright, licensing;
  };
  const std::string ffmpeg = "Copyright (c) the FFmpeg developers";
  // The licence texts are asked of the linked libraries at run time, so the expectation follows
  // however they were built.
  for (const Row& r : {
           Row{"", "Microsoft PCM Converter", ffmpeg, swresample_license()},
           Row{"PCM", "Microsoft PCM Converter", ffmpeg, swresample_license()},
           Row{"CCITT u", "FFmpeg CCITT G.711 A-Law and u-Law CODEC", ffmpeg, avcodec_license()},
           Row{"MPEG", "FFmpeg MPEG Layer-3 Codec (LAME)",
               "LAME (c) the LAME project; the FFmpeg developers", avcodec_license()},
       }) {
    SCOPED_TRACE(r.name);
    std::string info = control.GetTagInfo(r.name);
    Names lines;
    // Collects only text closed by CR LF and steps over both characters. An unterminated tail
    // would not be counted, hence the separate ends_with check.
    for (size_t at = 0, end; (end = info.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(info.substr(at, end - at));
    // Has to be an ASSERT, since the checks below index four lines.
    ASSERT_EQ(lines.size(), 4u) << info;
    EXPECT_TRUE(info.ends_with("\r\n"));
    EXPECT_EQ(lines[0], r.driver);
    EXPECT_FALSE(lines[1].empty()) << "the features";
    EXPECT_EQ(lines[2], r.copyright);
    EXPECT_EQ(lines[3], r.licensing);
  }
  EXPECT_EQ(control.GetTagInfo("pcm"), "");
  EXPECT_EQ(control.GetTagInfo("Nothing"), "");
}

TEST_F(Lists, ACatalogueThatCannotBeBuiltRaisesError25) {
  // The switch is set on the registry class, not on this control, so it must be turned off again
  // before the test ends. The checks in between are EXPECTs, which let the test run on to that
  // reset even when one fails.
  platform::acm::AcmRegistry::FailEnumeration(true);
  int32_t answer = -2;
  EXPECT_EQ(Tags(0, 0, 0, 0, corvane::ACM_ALL, &answer), Names{});
  EXPECT_EQ(answer, 0);
  // Tags returns only the TagCodecs names. Calling the control directly allows the whole event
  // list to be compared, proving that the error is the one event raised.
  harness.events.clear();
  control.GetTags(0, 0, 0, 0, corvane::ACM_ALL);
  EXPECT_EQ(harness.events, Names{"Error 25 Could not enum codecs."});
  platform::acm::AcmRegistry::FailEnumeration(false);
  EXPECT_EQ(Tags(0, 0, 0, 0, corvane::ACM_ALL, &answer), kEveryTag);
}

TEST_F(Lists, AHandlerMayRebuildTheCatalogueWhileItIsListed) {
  bool nested = false;
  harness.onTagCodecs = [&](const std::string&) {
    if (nested) return;
    // Set before the inner GetTags, which raises TagCodecs itself and so enters this handler
    // again.
    nested = true;
    EXPECT_EQ(control.GetTags(0x31, 0, 0, 0, corvane::ACM_WFORMATTAG), 1);
    control.SetACM("GSM", "8.000 kHz, Mono");
    int32_t formats = control.GetFormatsByTag("GSM");
    // Four GSM formats are found in the catalogue the inner listing has just built, so the last
    // index is 3.
    EXPECT_EQ(formats, 3);
  };
  int32_t answer = 0;
  Names seen = Tags(0, 0, 0, 0, corvane::ACM_ALL, &answer);
  Names expected = kEveryTag;
  // The inner listing runs during the first event, so its GSM name lands right after "PCM". The
  // outer listing then continues unharmed and reports GSM again in its usual place, still
  // answering 1.
  expected.insert(expected.begin() + 1, "GSM 6.10");
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(answer, 1);
}

// Two hosts' controls, each on a thread of its own with its own main context: one control's
// listing filter and search are not the other's, and they share nothing they could race on.
TEST(TwoControls, OnTwoThreadsEachKeepsItsOwnCatalogue) {
  TestDisc disc({TestDisc::Pattern(75, 21)});
  testutil::TempDir dir;
  // Holds the stereo control's search back until the mono control has filtered and searched. If
  // the catalogue were shared, the stereo format would by then be filtered out.
  std::latch filtered(1);
  std::string monoEnd, stereoEnd;
  std::thread mono([&] {
    ControlHarness harness(disc);
    // This control lists one-channel formats only, and its searches see no others.
    harness.Control().GetTags(0, 0, 1, 0, corvane::ACM_NCHANNELS);
    harness.Control().SetACM("PCM", "8.000 kHz, 8 Bit, Mono");
    filtered.count_down();
    monoEnd = harness.Rip(1, corvane::CONVERT_TO_ACM, dir.File("mono.wav"));
  });
  std::thread stereo([&] {
    ControlHarness harness(disc);
    // Differs from the format chosen below in rate, channels and bits, so the probes at the end
    // would reveal a file written with these values.
    harness.Control().SetWAVVals(22050, 1, 8);
    filtered.wait();
    harness.Control().SetACM("PCM", "44.100 kHz, 16 Bit, Stereo");
    stereoEnd = harness.Rip(1, corvane::CONVERT_TO_ACM, dir.File("stereo.wav"));
  });
  // Both threads write to locals of this function through references, so they must finish before
  // the results are read and before the disc and the directory go away.
  mono.join();
  stereo.join();
  EXPECT_EQ(monoEnd, "Done");
  EXPECT_EQ(stereoEnd, "Done");
  struct Row {
    std::string file, codec, rate, channels;
  };
  for (const Row& r :
       {Row{"mono.wav", "pcm_u8", "8000", "1"}, Row{"stereo.wav", "pcm_s16le", "44100", "2"}}) {
    std::string path = dir.File(r.file);
    EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), r.codec) << r.file;
    EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), r.rate) << r.file;
    EXPECT_EQ(testutil::Probe(path, "stream=channels"), r.channels) << r.file;
  }
}

}  // namespace corvane
