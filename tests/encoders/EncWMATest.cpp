/*
 * Drives the WMA encoder through whole runs (choose a format, Init, Encode block by block, DeInit)
 * and judges the outcome from outside. Tests of real files hand the finished file to ffprobe,
 * ffmpeg and mutagen, so the encoder's own word is not what proves the output. Tests of timing and
 * refusals put a spy in place before the encoder and read back the samples it recorded. The
 * helpers at the top run the encoder or turn a tool's text into values, and each test works in its
 * own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "corvane/Error.h"
#include "encoders/EncWMA.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestUtil.h"
#include "fixtures/WMAFormatText.h"
#include "fixtures/WMWriterSpy.h"

namespace corvane {

namespace {

// In bytes. For 16-bit stereo that is 2,048 frames, or about 46.4 ms at 44.1 kHz, and the time
// stamps expected further down are worked out from it.
constexpr int32_t kBlock = 8192;
// Encodes CD audio into path with whatever format the encoder holds.
void EncodeCd(EncWMA& enc, const std::string& path, const std::vector<uint8_t>& pcm) {
  // The ASSERT macros return from the function they stand in, so this helper has to be void, and a
  // failure here ends the helper but not the test that called it. The caller goes on and its own
  // checks then meet an incomplete file.
  const testutil::EncoderRun run = testutil::RunEncoder(enc, path, pcm);
  ASSERT_EQ(run.init, 0);
  ASSERT_EQ(run.block, kBlock);
  ASSERT_EQ(run.encode, 0);
  ASSERT_EQ(run.deinit, 0);
}

double Seconds(const std::string& path) {
  // The probe answers in text. std::stod throws when that text holds no number, which gtest
  // reports as a failure of the running test.
  return std::stod(testutil::Probe(path, "format=duration"));
}

// Every attribute mutagen reads, name and text, repeats included.
std::multimap<std::string, std::string> Attributes(const std::string& path) {
  // One line per value, with a tab between name and text. The values of a repeated name come on
  // separate lines, so a multimap keeps them apart and the caller can count duplicates.
  testutil::RunResult r = testutil::Run(testutil::Python() +
                                        " -c 'import sys; from mutagen.asf import ASF\n"
                                        "for k, vs in ASF(sys.argv[1]).tags.items():\n"
                                        "  for v in vs: print(k + \"\\t\" + str(v))' " +
                                        testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  std::multimap<std::string, std::string> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    // A line without a tab becomes a name with empty text. An attribute whose text is empty still
    // prints its tab, so "Description\t" also gives an empty text.
    out.emplace(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return out;
}

// The names mutagen finds in the content description object.
std::string ContentDescriptionNames(const std::string& path) {
  // Attributes() merges what mutagen finds in different header objects, so this one parses the
  // single object by itself. The stub class Tags gives the parser a _tags dictionary to fill in
  // place of a whole ASF file. Without the object the script prints an empty line and the result
  // is an empty string.
  testutil::RunResult r =
      testutil::Run(testutil::Python() +
                    " -c 'import sys; from mutagen.asf import ASF\n"
                    "from mutagen.asf._objects import ContentDescriptionObject as C\n"
                    "class Tags: _tags = {}\n"
                    "o = ASF(sys.argv[1])._header.get_child(C.GUID)\n"
                    "if o: C().parse(Tags, o.data)\n"
                    "print(\",\".join(k for k, v in Tags._tags.get(C.GUID, [])))' " +
                    testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output.substr(0, r.output.find('\n'));
}

// How alike channel `ch` of two 16-bit stereo signals is, sample for sample (1 = the same).
double Likeness(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int ch) {
  // A frame is four bytes, left sample then right, low byte first. The cast to int16_t brings the
  // sign back: bytes FF FF combine to 65535, which becomes -1.
  auto at = [ch](const std::vector<uint8_t>& v, size_t frame) {
    return double(int16_t(v[4 * frame + 2 * ch] | v[4 * frame + 2 * ch + 1] << 8));
  };
  double ab = 0, aa = 0, bb = 0;
  // Compares as many whole frames as the shorter signal has, so padding at the end of a decoded
  // file does not count. No shift is tried: frame i is held against frame i, and audio that starts
  // late scores lower.
  for (size_t i = 0; i < std::min(a.size(), b.size()) / 4; ++i) {
    double x = at(a, i), y = at(b, i);
    ab += x * y, aa += x * x, bb += y * y;
  }
  // Dividing by both energies takes loudness out: a copy at half volume still scores 1. A silent
  // channel has no energy to divide by and scores 0, so silence cannot pass as a match.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// gtest builds a new fixture object for each test, so files made by one test are not seen by the
// next.
class EncWMATest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

TEST_F(EncWMATest, WritesMusicWithItsAttributesInTheDefaultFormat) {
  // At 176,400 bytes a second, 6.3 seconds are 1,111,320 bytes: 135 full blocks and a rest of
  // 5,400 bytes.
  const std::vector<uint8_t> pcm = testutil::MusicPcm(6.3);
  ASSERT_NE(pcm.size() % kBlock, 0u);  // the last block is a short one
  EncWMA enc;
  enc.Artist("Hyacinthe Dvořák");
  enc.Album("Frozen Bubble");
  enc.Title("Main Theme");
  enc.SongYear("2002");
  enc.TrackNr("7");
  enc.Genre("Game");
  // Set but empty, which is not the same as left out: the checks below expect a Description
  // attribute with empty text.
  enc.Comment("");
  // This text and the composer's share the words "not written", so one search through the
  // attribute texts finds either of them, under whatever name it might be stored.
  enc.EncodedBy("not written");
  enc.Composer("not written either");
  std::string path = dir_.File("rip.wma");
  testutil::WriteFile(path, std::vector<uint8_t>(100000, 'x'));  // replaced, not appended to
  EncodeCd(enc, path, pcm);

  // Nothing chosen: the format nearest 128 kbps, 44.1 kHz stereo of the first codec.
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "wmav2");
  EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), "44100");
  EXPECT_EQ(testutil::Probe(path, "stream=channels"), "2");
  EXPECT_EQ(testutil::Probe(path, "stream=bit_rate"), "128000");
  double expected = double(pcm.size()) / kCdBytesPerSecond;
  // The codec's one-frame delay and its padded last frame: at most two frames of 2,048.
  EXPECT_GE(Seconds(path), expected);
  EXPECT_LE(Seconds(path), expected + 2 * 2048 / 44100.0);

  std::string errors;
  std::vector<uint8_t> decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_EQ(errors, "");
  // All of the music, in place from its first sample, and at most one padded block more.
  EXPECT_GE(decoded.size(), pcm.size());
  EXPECT_LT(decoded.size(), pcm.size() + 2048 * 4);
  // The codec is lossy, so the samples are near the input but not equal to it. Each channel is
  // scored by itself, so a good one cannot hide a bad one.
  EXPECT_GT(Likeness(pcm, decoded, 0), 0.95);
  EXPECT_GT(Likeness(pcm, decoded, 1), 0.95);

  std::multimap<std::string, std::string> tags = Attributes(path);
  const std::multimap<std::string, std::string> written = {{"Author", "Hyacinthe Dvořák"},
                                                           {"WM/AlbumTitle", "Frozen Bubble"},
                                                           {"Title", "Main Theme"},
                                                           {"WM/Year", "2002"},
                                                           {"WM/TrackNumber", "7"},
                                                           {"WM/Genre", "Game"},
                                                           {"Description", ""}};
  for (const auto& [name, text] : written) {
    // Exactly one, so an attribute written twice fails as well as one that is absent. The lookup
    // below is guarded because EXPECT lets the test run on after a failed count.
    EXPECT_EQ(tags.count(name), 1u) << name;
    auto found = tags.find(name);
    if (found != tags.end()) {
      EXPECT_EQ(found->second, text) << name;
    }
  }
  for (const auto& [name, text] : tags) EXPECT_EQ(text.find("not written"), std::string::npos);
  EXPECT_EQ(ContentDescriptionNames(path), "Title,Author,Description");
}

TEST_F(EncWMATest, BytesProcessedFollowsTheFileOnDisk) {
  const std::vector<uint8_t> pcm = testutil::MusicPcm(4);
  EncWMA enc;
  std::string path = dir_.File("size.wma");
  int32_t block = 0;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, block), 0);
  EXPECT_EQ(enc.BytesProcessed(), 0);
  double last = 0;
  // The callback runs while the file is still open for writing, so the count is compared with the
  // size on disk at that moment, and it may never go down.
  ASSERT_EQ(testutil::FeedBlocks(enc, pcm, kBlock,
                                 [&] {
                                   EXPECT_EQ(enc.BytesProcessed(),
                                             double(std::filesystem::file_size(path)));
                                   EXPECT_GE(enc.BytesProcessed(), last);
                                   last = enc.BytesProcessed();
                                 }),
            0);
  ASSERT_EQ(enc.DeInit(), 0);
  double whole = double(std::filesystem::file_size(path));
  // On disk as it goes: at the end only the last packet and the index are still to come.
  EXPECT_GT(last, 0.9 * whole);
  EXPECT_LE(last, whole);
}

// Each block's duration is cut to a whole unit before it is added to the clock. In the second case
// the stamps go 464399, + 133333 = 597732, + 226 = 597958, while the 10,548 bytes taken at once
// would give 597959. Computing the stamp from a running byte total would therefore break these
// numbers.
TEST_F(EncWMATest, StampsSamplesInHundredNanosecondsFromTheirByteCounts) {
  struct Case {
    int32_t rate;
    int16_t channels, bits;
    std::vector<int32_t> blocks;
    std::vector<uint64_t> stamps;
  };
  const Case cases[] = {
      {44100, 2, 16, {8192, 8192, 8192, 8192}, {0, 464399, 928798, 1393197}},
      // A shorter block counts its own bytes: 2,352 bytes are 133,333.3 units, 4 are 226.7.
      {44100, 2, 16, {8192, 2352, 4, 8192}, {0, 464399, 597732, 597958}},
      {22050, 1, 8, {8192, 8192, 100}, {0, 3715192, 7430384}},
  };
  for (const Case& c : cases) {
    // A new spy for each case, so its sample list starts empty. It is declared before the encoder
    // and so destroyed after it, and is still in place for as long as the encoder lives.
    testutil::SpyScope spy;
    EncWMA enc;
    int32_t block = 0;
    ASSERT_EQ(enc.Init(dir_.File("stamps.wma"), c.rate, c.channels, c.bits, block), 0);
    // As large as the largest block in the table. The content does not matter here, since the
    // checks look at time and length alone.
    std::vector<uint8_t> pcm(8192, 0x80);
    for (int32_t n : c.blocks) ASSERT_EQ(enc.Encode(pcm.data(), n), 0);
    ASSERT_EQ(enc.DeInit(), 0);
    ASSERT_EQ(spy.Samples().size(), c.stamps.size());
    for (size_t i = 0; i < c.stamps.size(); ++i) {
      EXPECT_EQ(spy.Samples()[i].time, c.stamps[i]) << c.rate << " Hz, sample " << i;
      // The sample must carry the length of the bytes handed over, 4 for the four-byte block, and
      // not the size of a full block.
      EXPECT_EQ(spy.Samples()[i].length, uint32_t(c.blocks[i]));
    }
  }
}

TEST_F(EncWMATest, ANewRunStartsItsClockAtZero) {
  // Unlike in the test above, one spy spans both runs, so its list goes on: samples 0 and 1 belong
  // to the first file, 2 and 3 to the second.
  testutil::SpyScope spy;
  EncWMA enc;
  std::vector<uint8_t> pcm(kBlock, 0);
  for (const char* name : {"one.wma", "two.wma"}) {
    int32_t block = 0;
    ASSERT_EQ(enc.Init(dir_.File(name), 44100, 2, 16, block), 0);
    ASSERT_EQ(enc.Encode(pcm.data(), kBlock), 0);
    ASSERT_EQ(enc.Encode(pcm.data(), kBlock), 0);
    ASSERT_EQ(enc.DeInit(), 0);
  }
  ASSERT_EQ(spy.Samples().size(), 4u);
  EXPECT_EQ(spy.Samples()[2].time, 0u);
  EXPECT_EQ(spy.Samples()[3].time, 464399u);
  // Each Init is expected to make a writer of its own, even on the same encoder object.
  EXPECT_EQ(spy.WritersMade(), 2);
}

TEST_F(EncWMATest, SelectFormatTakesOnlyIndexesInsideTheLists) {
  EncWMA enc;
  const int32_t codecs = enc.CodecsCount();
  // With two codecs or more, the last one differs from the default first one. Otherwise the check
  // for a kept choice below could not tell it from a fall back to the default.
  ASSERT_GE(codecs, 2);
  const int32_t last = codecs - 1, lastFormat = enc.CodecFormatCount(last) - 1;
  struct Case {
    int32_t codec, format;
    bool taken;
  };
  // A count is itself the first index outside its list, so the counts and -1 probe both edges, for
  // the codec and for the format.
  const Case cases[] = {
      {codecs, 0, false},       {0, enc.CodecFormatCount(0), false},
      {-1, 0, false},           {0, -1, false},
      {last, lastFormat, true}, {0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(enc.SelectFormat(c.codec, c.format), c.taken) << c.codec << ", " << c.format;

  // A refused choice keeps the one before it.
  ASSERT_TRUE(enc.SelectFormat(last, lastFormat));
  // The codec is valid here and just the format is one too far, so the pair has to be refused as a
  // whole.
  ASSERT_FALSE(enc.SelectFormat(last, lastFormat + 1));
  std::string path = dir_.File("kept.wma");
  EncodeCd(enc, path, testutil::MusicPcm(1));
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "wmav1");
  auto described = testutil::ParseWMAFormat(enc.CodecFormatName(last, lastFormat));
  ASSERT_TRUE(described);
  EXPECT_EQ(testutil::Probe(path, "stream=bit_rate"), std::to_string(described->bitrate));
}

TEST_F(EncWMATest, ListsCodecsAndFormatsAndRefusesIndexesOutside) {
  EncWMA enc;
  ASSERT_GT(enc.CodecsCount(), 0);
  EXPECT_EQ(enc.codecname(0), "Windows Media Audio V2");
  EXPECT_EQ(enc.codecname(1), "Windows Media Audio V1");
  for (int32_t c = 0; c < enc.CodecsCount(); ++c) {
    ASSERT_GT(enc.CodecFormatCount(c), 0);
    for (int32_t f = 0; f < enc.CodecFormatCount(c); ++f)
      EXPECT_TRUE(testutil::ParseWMAFormat(enc.CodecFormatName(c, f))) << enc.CodecFormatName(c, f);
  }
  // Asking for the count of an unknown codec answers 0, while asking for a name outside the lists
  // raises an error, as checked next.
  EXPECT_EQ(enc.CodecFormatCount(enc.CodecsCount()), 0);
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and without it the braced list would have no common element type to deduce.
  for (auto lookup :
       {+[](EncWMA& e) { e.codecname(e.CodecsCount()); }, +[](EncWMA& e) { e.codecname(-1); },
        +[](EncWMA& e) { e.CodecFormatName(0, e.CodecFormatCount(0)); },
        +[](EncWMA& e) { e.CodecFormatName(e.CodecsCount(), 0); }}) {
    // An index outside the list is looked up in no list.
    EXPECT_EQ(testutil::Raised([&] { lookup(enc); }).Number(), 5);
  }
}

TEST_F(EncWMATest, EveryListedFormatEncodes) {
  const std::vector<uint8_t> pcm = testutil::MusicPcm(0.3);
  struct Made {
    std::string path, codec;
    std::string description;
    testutil::WMAFormatText described;
  };
  std::vector<Made> made;
  // One encoder makes all the files, so each SelectFormat also has to replace the choice left by
  // the run before.
  EncWMA enc;
  for (int32_t c = 0; c < enc.CodecsCount(); ++c) {
    for (int32_t f = 0; f < enc.CodecFormatCount(c); ++f) {
      Made m{dir_.File(std::to_string(c) + "-" + std::to_string(f) + ".wma"),
             enc.codecname(c),
             enc.CodecFormatName(c, f),
             {}};
      auto described = testutil::ParseWMAFormat(m.description);
      ASSERT_TRUE(described) << m.description;
      m.described = *described;
      ASSERT_TRUE(enc.SelectFormat(c, f));
      EncodeCd(enc, m.path, pcm);
      made.push_back(std::move(m));
    }
  }
  ASSERT_FALSE(made.empty());

  // One judge run each: mutagen reads the stream, ffmpeg decodes every file.
  std::string files, decodeIn, decodeOut;
  // The order of made fixes everything after it: the arguments for mutagen, hence its output
  // lines, and the ffmpeg input numbers. Input i is mapped to its own .raw file, which stands
  // beside the encoded one.
  for (size_t i = 0; i < made.size(); ++i) {
    files.append(" ").append(testutil::Quote(made[i].path));
    decodeIn += " -i " + testutil::Quote(made[i].path);
    decodeOut +=
        " -map " + std::to_string(i) + ":a -f s16le " + testutil::Quote(made[i].path + ".raw");
  }
  testutil::RunResult info = testutil::Run(
      testutil::Python() +
      " -c 'import sys; from mutagen.asf import ASF\n"
      "for p in sys.argv[1:]:\n"
      "  i = ASF(p).info; print(i.codec_type, i.sample_rate, i.channels, i.bitrate, sep=\",\")'" +
      files);
  ASSERT_EQ(info.status, 0) << info.error;
  // With -v error ffmpeg prints nothing but errors, so an empty error text means that each file
  // decoded without complaint. No rate or channel count is given, so the raw files keep those of
  // their formats.
  testutil::RunResult decoded = testutil::Run("ffmpeg -nostdin -v error" + decodeIn + decodeOut);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.error, "");

  std::istringstream lines(info.output);
  // mutagen has its own names for these codecs. A codec that is not listed here makes at() throw,
  // so a new one needs an entry.
  const std::map<std::string, std::string> codecNames = {
      {"Windows Media Audio V2", "Windows Media Audio 9 Standard"},
      {"Windows Media Audio V1", "Windows Media Audio Standard"}};
  for (const Made& m : made) {
    SCOPED_TRACE(m.codec + ": " + m.description);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const testutil::WMAFormatText& d = m.described;
    EXPECT_EQ(line, codecNames.at(m.codec) + "," + std::to_string(d.sampleRate) + "," +
                        std::to_string(d.channels) + "," + std::to_string(d.bitrate));
    // The whole input came out again, at the format's rate and channel count.
    double seconds = double(pcm.size()) / kCdBytesPerSecond;
    // Two bytes a sample: 0.3 seconds at 22,050 Hz mono are 6,615 frames, or 13,230 bytes. It is a
    // lower bound because the codec may pad the end.
    EXPECT_GE(double(std::filesystem::file_size(m.path + ".raw")),
              std::floor(seconds * d.sampleRate) * d.channels * 2);
  }
}

TEST_F(EncWMATest, InitFailsOnAFileItCannotWriteRemovingOnlyWhatItMadeAndStartsAfresh) {
  // What a failed start leaves at the path: nothing, or what stood there before.
  enum class Left { Nothing, File, Device };
  struct Row {
    std::string name;
    std::string path;
    Left left;
    uint64_t limit;  // the largest file the process may write; 0 for no limit
  };
  std::string user = dir_.File("mine.wma");  // a file of the user's, there before
  testutil::WriteFile(user, {'n', 'o', 't', 'e', 's'});
  // Our own twin of the full device, so that a failure could never remove the machine's.
  std::string full = dir_.File("full");
  // Making a device node needs privileges that the test process may lack. In that case the device
  // row is left out and the other rows still run.
  bool haveNode = ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  std::vector<Row> rows = {
      {"a folder that does not exist", dir_.File("no/such/folder/x.wma"), Left::Nothing, 0},
      {"a new file on a full disk", dir_.File("new.wma"), Left::Nothing, 100},
      {"the user's file on a full disk", user, Left::File, 100},
  };
  if (haveNode) rows.push_back({"a device that takes no byte", full, Left::Device, 0});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EncWMA enc;
    int32_t block = 0;
    int32_t answer;
    if (r.limit) {
      // The limit lives in this inner block and ends with it, so the encode further down that has
      // to succeed is not held to 100 bytes.
      testutil::FileSizeLimit limit(r.limit);
      answer = enc.Init(r.path, 44100, 2, 16, block);
    } else {
      answer = enc.Init(r.path, 44100, 2, 16, block);
    }
    EXPECT_EQ(answer, EncWMA::WMA_NOT_SET_UP);
    std::error_code ignored;
    // Looks at the path itself without following a link. The error_code form does not throw, so a
    // path that is not there simply reports not_found, even when its folder does not exist either.
    auto type = std::filesystem::symlink_status(r.path, ignored).type();
    EXPECT_EQ(type, r.left == Left::Nothing  ? std::filesystem::file_type::not_found
                    : r.left == Left::File ? std::filesystem::file_type::regular
                                           : std::filesystem::file_type::character);
    // After a failed Init the encoder must still answer a call to Encode with a code, since
    // nothing is open to take the block.
    EXPECT_EQ(enc.Encode(std::vector<uint8_t>(kBlock).data(), kBlock), EncWMA::WMA_NOT_SET_UP);

    // Nothing of the failed start is held: the next Init writes its own file.
    std::string path = dir_.File("after.wma");
    EncodeCd(enc, path, testutil::MusicPcm(1));
    EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "wmav2");
  }
}

TEST_F(EncWMATest, InitFailsWhenNoInputFormatFitsTheSource) {
  struct Case {
    int32_t rate;
    int16_t channels, bits;
  };
  // Each case departs from CD audio in one property: the rate, the bits, then the channels. A
  // failure thus points at the property that was let through.
  for (const Case& c : {Case{96000, 2, 16}, Case{44100, 2, 24}, Case{44100, 6, 16}}) {
    EncWMA enc;
    int32_t block = 0;
    std::string path = dir_.File("nofit.wma");
    EXPECT_EQ(enc.Init(path, c.rate, c.channels, c.bits, block), EncWMA::WMA_NOT_SET_UP)
        << c.rate << " Hz, " << c.channels << " channels, " << c.bits << " bits";
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(EncWMATest, ARefusedSampleAnswersFiveAndTheClockStillRuns) {
  // Counted from zero: the first sample passes and the second is refused.
  testutil::SpyScope spy({.refuseSample = 1});
  EncWMA enc;
  int32_t block = 0;
  ASSERT_EQ(enc.Init(dir_.File("refused.wma"), 44100, 2, 16, block), 0);
  std::vector<uint8_t> pcm(kBlock, 0);
  EXPECT_EQ(enc.Encode(pcm.data(), kBlock), 0);
  EXPECT_EQ(enc.Encode(pcm.data(), kBlock), EncWMA::WMA_REFUSED);
  EXPECT_EQ(enc.Encode(pcm.data(), kBlock), 0);
  EXPECT_EQ(enc.DeInit(), 0);
  // The spy lists the refused sample too, so the third one is at index 2. Its time is 2 x 464399 =
  // 928798: the refused block still took up its time, and what follows keeps its place.
  ASSERT_EQ(spy.Samples().size(), 3u);
  EXPECT_EQ(spy.Samples()[2].time, 928798u);
}

TEST_F(EncWMATest, ASampleThatCannotBeHadAnswersFour) {
  testutil::SpyScope spy({.refuseAllocate = true});
  EncWMA enc;
  int32_t block = 0;
  ASSERT_EQ(enc.Init(dir_.File("noalloc.wma"), 44100, 2, 16, block), 0);
  // Init has already succeeded, so the failure belongs to this block. The code is the one a failed
  // Init gives, not the one for a refused sample, and DeInit must still end the run with 0.
  EXPECT_EQ(enc.Encode(std::vector<uint8_t>(kBlock).data(), kBlock), EncWMA::WMA_NOT_SET_UP);
  EXPECT_EQ(enc.DeInit(), 0);
}

}  // namespace

}  // namespace corvane
