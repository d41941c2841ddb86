// The MP3 encoder over the real LAME, judged by ffmpeg, ffprobe and mutagen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "encoders/EncMP3X.h"
#include "encoders/mdlID3Tags.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Id3Reader.h"
#include "fixtures/TestUtil.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

namespace {

using Bytes = std::vector<uint8_t>;
// An MPEG-1 Layer III frame carries 1152 samples per channel, so at 44100 Hz one frame lasts about
// 26.1 ms. The value does not hold for other rates.
constexpr double kFrameSeconds = 1152.0 / 44100;

// One encoding run over `pcm` in blocks of the encoder's size; DeInit's result.
int32_t Rip(EncMP3X& enc, const std::string& path, const Bytes& pcm, int16_t channels = 2) {
  // The EXPECTs below note a failed start or block without stopping, so the caller still receives
  // DeInit's result and decides with its own ASSERT whether to go on.
  const testutil::EncoderRun run = testutil::RunEncoder(enc, path, pcm, channels);
  EXPECT_EQ(run.init, 0);
  EXPECT_EQ(run.encode, 0);
  return run.deinit;
}

struct Mp3Info {
  std::string bitrateMode;  // mutagen's reading of the information frame: VBR, CBR, ...
  std::string encoder;      // "LAME 3.100..." from the information frame, else empty
  int channels = 0;
  double seconds = 0;  // without delay and padding when the information frame gives them
};

// Asks mutagen in a child Python process. The script's print order and the extraction order below
// must stay in step. The encoder text comes last because it may hold spaces.
Mp3Info ReadMp3Info(const std::string& path) {
  // split('.')[-1] reduces an enum text such as "BitrateMode.VBR" to "VBR". repr keeps the full
  // precision of the length, which the half-sample comparisons in the tests depend on. The "-"
  // stands in for an empty text, so the line has four fields either way.
  const char script[] =
      "import sys, mutagen.mp3 as m\n"
      "i = m.MP3(sys.argv[1]).info\n"
      "print(str(i.bitrate_mode).split('.')[-1], i.channels, repr(i.length), i.encoder_info or "
      "'-')\n";
  auto r = testutil::Run(testutil::Python() + " -c " + testutil::Quote(script) + " " +
                         testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  Mp3Info info;
  std::istringstream in(r.output);
  in >> info.bitrateMode >> info.channels >> info.seconds;
  // std::ws skips the blank left after the number. getline then takes the rest of the line, spaces
  // included, where >> would stop at the first word.
  std::getline(in >> std::ws, info.encoder);
  if (info.encoder == "-") info.encoder.clear();
  return info;
}

// ffprobe's length of the stream after the encoder's delay (its start time). It counts
// whole frames, so LAME's padding of the last one is in it: that can reach past one
// frame, but never two.
double Duration(const std::string& path) {
  // stod throws when ffprobe prints something other than a number, so an unreadable file ends the
  // test with an exception rather than a length of zero.
  return std::stod(testutil::Probe(path, "stream=duration")) -
         std::stod(testutil::Probe(path, "stream=start_time"));
}

// For ten seconds of audio this accepts 10 s up to, but not including, about 10.052 s. A file that
// is too short by any amount fails.
void ExpectDuration(const std::string& path, double seconds) {
  double d = Duration(path);
  EXPECT_GE(d, seconds);
  EXPECT_LT(d, seconds + 2 * kFrameSeconds);
}

// Signal to noise ratio in dB of `decoded` against `original` (16-bit samples).
double Snr(const Bytes& original, const Bytes& decoded) {
  double signal = 0, noise = 0;
  // Bytes become 16-bit samples, and a longer tail on either side is ignored. Callers that care
  // about the length have to compare the sizes themselves.
  size_t n = std::min(original.size(), decoded.size()) / 2;
  for (size_t i = 0; i < n; ++i) {
    // The cast restores the sign of a little-endian pair: FF FF gives 65535 as an int, then -1.
    double a = int16_t(original[2 * i] | original[2 * i + 1] << 8);
    double b = int16_t(decoded[2 * i] | decoded[2 * i + 1] << 8);
    signal += a * a;
    noise += (a - b) * (a - b);
  }
  // The floor of 1 keeps identical audio from dividing by zero. A result of 15 dB means the signal
  // has about 32 times the energy of the noise.
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// dir has to be declared before path, since members are initialised in that order and path is made
// from dir.
struct Mp3 : ::testing::Test {
  testutil::TempDir dir;
  std::string path = dir.File("track.mp3");
};

}  // namespace

TEST(EncMP3XSettings, DefaultsAndIndependentQualities) {
  EncMP3X enc;
  EXPECT_EQ(enc.Extension(), "mp3");
  EXPECT_EQ(enc.Bitrate(), 128);
  EXPECT_EQ(enc.OutSamplerate(), 0);
  EXPECT_EQ(enc.Mode(), corvane::STEREO_MODE);
  EXPECT_EQ(enc.VBR(), corvane::RH_VBR);
  EXPECT_TRUE(enc.WriteVBRTag());
  EXPECT_EQ(enc.Quality(), 5);
  EXPECT_EQ(enc.VBRMaxBitrate(), 128);
  EXPECT_EQ(enc.VBRMinBitrate(), 64);
  EXPECT_FALSE(enc.VBRForceMinBitrate());
  EXPECT_EQ(enc.ABRBitrate(), 128);
  EXPECT_EQ(enc.VBRQuality(), 5);
  EXPECT_FALSE(enc.StrictISO() || enc.ErrorProtection() || enc.OriginalBit() || enc.CopyrightBit());
  // Each setter is followed by a read of the other value, so one field shared by both qualities
  // would show up here.
  enc.VBRQuality(2);
  EXPECT_EQ(enc.Quality(), 5);
  enc.Quality(7);
  EXPECT_EQ(enc.VBRQuality(), 2);
}

TEST(EncMP3XSettings, WithoutLameInitAnswers3AndSettingsAreZero) {
  auto saved = platform::LibraryFiles("lame_enc.dll");
  // The replaced file list is in force only while the constructor runs. It is restored at once, so
  // later tests find LAME again, while this object stays without it.
  platform::SetLibraryFiles("lame_enc.dll", {"/nonexistent/libmp3lame.so.0"});
  EncMP3X enc;
  platform::SetLibraryFiles("lame_enc.dll", saved);
  EXPECT_EQ(enc.Bitrate() + enc.VBR() + enc.Quality() + enc.VBRMaxBitrate() + enc.VBRMinBitrate() +
                enc.ABRBitrate() + enc.VBRQuality(),
            0);
  EXPECT_FALSE(enc.WriteVBRTag());
  testutil::TempDir dir;
  int32_t size = 0;
  EXPECT_EQ(enc.Init(dir.File("x.mp3"), 44100, 2, 16, size), 3);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.mp3")));
  // The refused Init opened no run, and 2 is the answer to a DeInit without one.
  EXPECT_EQ(enc.DeInit(), 2);
}

TEST_F(Mp3, MusicDecodesCleanlyToItsLengthWithBothTags) {
  Bytes pcm = testutil::MusicPcm(10.0);
  ASSERT_EQ(pcm.size() % 4, 0u);
  // 176400 bytes are one second of CD audio: 44100 frames of two channels with two bytes each.
  double seconds = double(pcm.size()) / 176400;
  EncMP3X enc;
  enc.Artist("Sigur Rós");
  enc.Album("Takk…");
  enc.Title("Hoppípolla – 東京");
  enc.SongYear("2005");
  enc.Genre("ambient");
  enc.Comment("Recorded live\r\nМосква");
  enc.TrackNr("4");
  ASSERT_EQ(Rip(enc, path, pcm), 0);
  EXPECT_GT(enc.BytesProcessed(), 0);

  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_EQ(errors, "");
  // LAME's information frame tells the decoder the delay and padding: every sample comes
  // back, the end of the track included.
  EXPECT_EQ(decoded.size(), pcm.size());
  // Snr compares sample by sample with no search for an offset, so leftover encoder delay would
  // ruin this figure even if the music sounded right.
  EXPECT_GT(Snr(pcm, decoded), 15.0);
  // Half a sample is about 11 microseconds, so the length has to be right to the exact sample.
  EXPECT_NEAR(ReadMp3Info(path).seconds, seconds, 0.5 / 44100);
  ExpectDuration(path, seconds);
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "mp3");

  auto tags = testutil::ReadId3(path);
  struct Row {
    const char* id;
    std::string v2, v1;
  };
  // The ID3v1 column shows what Latin-1 can hold: "ó" survives, while the dash and each Japanese
  // or Cyrillic character become one "?". The line break turns into a single space, and the genre
  // is reduced to its number, 26.
  for (const Row& r :
       {Row{"TPE1", "Sigur Rós", "Sigur Rós"}, Row{"TALB", "Takk…", "Takk?"},
        Row{"TIT2", "Hoppípolla – 東京", "Hoppípolla ? ??"}, Row{"TCON", "(26)Ambient", "26"},
        Row{"COMM", "Recorded live\r\nМосква", "Recorded live ??????"}, Row{"TRCK", "4", "4"}}) {
    EXPECT_EQ(tags.v2[r.id].text, r.v2) << r.id;
    EXPECT_EQ(tags.v1[r.id], r.v1) << r.id;
  }
  // The year stands outside the table because the reader files it under different names, TYER for
  // ID3v2 and TDRC for ID3v1.
  EXPECT_EQ(tags.v2["TYER"].text, "2005");
  EXPECT_EQ(tags.v1["TDRC"], "2005");
}

TEST_F(Mp3, TheVbrInformationFrameIsThereOnlyWhenAskedFor) {
  Bytes pcm = testutil::MusicPcm(4.0, 60.0);
  double seconds = double(pcm.size()) / 176400;
  struct Row {
    bool tag;
    corvane::VBRMode vbr;
    const char* mode;
  };
  // Without the information frame mutagen answers UNKNOWN for both rate modes, so the last two
  // rows prove its absence whatever the encoder used.
  for (const Row& r :
       {Row{true, corvane::RH_VBR, "VBR"}, Row{true, corvane::OFF_VBR, "CBR"},
        Row{false, corvane::RH_VBR, "UNKNOWN"}, Row{false, corvane::OFF_VBR, "UNKNOWN"}}) {
    EncMP3X enc;
    enc.WriteVBRTag(r.tag);
    enc.VBR(r.vbr);
    enc.Title("x");
    ASSERT_EQ(Rip(enc, path, pcm), 0);
    Mp3Info info = ReadMp3Info(path);
    EXPECT_EQ(info.bitrateMode, r.mode) << r.tag << " " << r.vbr;
    // rfind from position 0 is a prefix test. Comparing it with r.tag checks both directions: the
    // name is there when asked for and missing otherwise.
    EXPECT_EQ(info.encoder.rfind("LAME", 0) == 0, r.tag) << info.encoder;
    std::string errors;
    testutil::DecodeWithFfmpeg(path, "s16le", &errors);
    EXPECT_EQ(errors, "");
    // Delay and padding are recorded in the information frame, so without it no exact length can
    // be expected.
    if (r.tag) {
      EXPECT_NEAR(info.seconds, seconds, 0.5 / 44100);
      ExpectDuration(path, seconds);
    }
  }
}

TEST_F(Mp3, APipeGetsTheTagInFrontTheBlockBehindAndNoInformationFrame) {
  Bytes pcm = testutil::MusicPcm(3.0, 60.0);
  EncMP3X enc;  // asks for the information frame: nothing can be written back into a pipe
  enc.Title("Hoppípolla – 東京");
  enc.SongYear("2005-09-12");
  enc.TrackNr("4/11");
  // These fields have to repeat the texts set on the encoder above, because the expected tag bytes
  // are built from them.
  ID3Fields fields;
  fields.title = "Hoppípolla – 東京";
  fields.year = "2005-09-12";
  fields.track = "4/11";
  int32_t result = -1;
  Bytes stream =
      testutil::ThroughPipe([&](const std::string& pipe) { result = Rip(enc, pipe, pcm); });
  ASSERT_EQ(result, 0);
  const Bytes tag = ID3v2Tag(fields), block = ID3v1Block(fields);
  // This size check must come first: the comparisons below step into the stream by the tag's
  // length and back from its end by 128 bytes, the size of an ID3v1 block.
  ASSERT_GT(stream.size(), tag.size() + block.size());
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), stream.begin()));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.end() - 128));
  testutil::WriteFile(path, stream);
  EXPECT_EQ(ReadMp3Info(path).encoder, "");
  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v2["TIT2"].text, "Hoppípolla – 東京");
  // TDAT holds day and month as DDMM, so 2005-09-12 gives "1209".
  EXPECT_EQ(tags.v2["TDAT"].text, "1209");
  // ID3v1 stores the track as one number, so the total in "4/11" is dropped.
  EXPECT_EQ(tags.v1["TRCK"], "4");
  // Every frame decodes, read from a pipe as a player at its other end would.
  testutil::RunResult decoded =
      testutil::Run("cat " + testutil::Quote(path) + " | ffmpeg -nostdin -v error -i - -f s16le -");
  EXPECT_EQ(decoded.error, "");
  // With no information frame the decoder cannot trim everything LAME added, so the output may be
  // longer than the input, but by less than three frames of 1152 stereo samples, 13824 bytes.
  EXPECT_GE(decoded.output.size(), pcm.size());
  EXPECT_LT(decoded.output.size(), pcm.size() + 3 * 1152 * 4);
}

TEST_F(Mp3, MonoSpeech) {
  Bytes stereo = testutil::SpeechPcm("Corvane rips audio discs to files.");
  Bytes mono;
  // Each step of four bytes is one stereo frame, of which the left sample is kept. An incomplete
  // frame at the end is skipped.
  for (size_t i = 0; i + 3 < stereo.size(); i += 4)
    mono.insert(mono.end(), {stereo[i], stereo[i + 1]});
  EncMP3X enc;
  ASSERT_EQ(Rip(enc, path, mono, 1), 0);
  EXPECT_EQ(testutil::Probe(path, "stream=channels"), "1");
  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(decoded.size(), mono.size());
  EXPECT_EQ(ReadMp3Info(path).channels, 1);
  ExpectDuration(path, double(mono.size()) / 88200);
}

TEST_F(Mp3, ARunWithoutBlocksStillMakesATaggedFile) {
  EncMP3X enc;
  enc.Title("Silence");
  int32_t size = 0;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, size), 0);
  EXPECT_EQ(enc.DeInit(), 0);
  // The tags are in the file but not in the counter, which stays at zero when no audio was given.
  EXPECT_EQ(enc.BytesProcessed(), 0);
  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v2["TIT2"].text, "Silence");
  EXPECT_EQ(tags.v1["TIT2"], "Silence");
  // A second run on the same object replaces the file.
  ASSERT_EQ(Rip(enc, path, testutil::MusicPcm(1.0)), 0);
  std::string errors;
  testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_EQ(errors, "");
}

TEST_F(Mp3, RefusedInputAndCallsOutsideARun) {
  EncMP3X enc;
  int32_t size = 0;
  struct Row {
    int32_t rate;
    int16_t channels;
    int32_t result;
  };
  // Zero and negative rates, and channel counts other than one or two, are refused before the file
  // is created.
  for (const Row& r : {Row{0, 2, 7}, Row{-44100, 2, 7}, Row{44100, 0, 7}, Row{44100, 3, 7}}) {
    EXPECT_EQ(enc.Init(path, r.rate, r.channels, 16, size), r.result);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(enc.Init(dir.File("no/such/folder/x.mp3"), 44100, 2, 16, size), 2);
  uint8_t pcm[4] = {};
  // The refused Init calls must leave nothing half open, so a block and an end are both answered
  // as outside a run.
  EXPECT_EQ(enc.Encode(pcm, 4), 2);
  EXPECT_EQ(enc.DeInit(), 2);
}

TEST_F(Mp3, FailedWritesAtTheEndAreNotHidden) {
  Bytes pcm = testutil::MusicPcm(3.0);
  EncMP3X enc;
  enc.Title("Whole");
  ASSERT_EQ(Rip(enc, path, pcm), 0);
  Bytes whole = testutil::ReadFile(path);
  // The ID3v2 size is four bytes of seven bits each, highest first: 0, 0, 2, 1 means 2 * 128 + 1 =
  // 257. It leaves out the tag's own ten-byte header, hence the 10 below.
  size_t tag = size_t(whole[6]) << 21 | size_t(whole[7]) << 14 | size_t(whole[8]) << 7 | whole[9];
  size_t audioAndV1 = whole.size() - tag - 10;

  struct Row {
    const char* what;
    bool beforeFlush;  // the limit is the size of what the blocks wrote
    uint64_t limit;
  };
  // The first limit leaves no room beyond what the blocks wrote, so the flush fails. The second
  // has room for the audio and the ID3v1 block but not for the ID3v2 tag in front. The tag row
  // must stay last, because the checks after the loop read its file.
  for (const Row& r : {Row{"flush", true, 0}, Row{"ID3v2 tag", false, audioAndV1}}) {
    // The final false leaves the run open, so DeInit can be called under the limit below.
    const testutil::EncoderRun open = testutil::RunEncoder(enc, path, pcm, 2, false);
    ASSERT_EQ(open.init, 0);
    ASSERT_EQ(open.encode, 0);
    uint64_t limit = r.beforeFlush ? std::filesystem::file_size(path) : r.limit;
    int32_t result;
    {
      // The limit covers DeInit alone. It ends with this scope, before the file is read and handed
      // to other programs.
      testutil::FileSizeLimit fileLimit(limit);
      result = enc.DeInit();
    }
    EXPECT_EQ(result, 11) << r.what;
  }
  // What could be written is whole: the audio with its ID3v1 block decodes and reads back.
  Bytes partial = testutil::ReadFile(path);
  ASSERT_EQ(partial.size(), audioAndV1);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), whole.begin() + long(tag + 10)));
  std::string errors;
  EXPECT_EQ(testutil::DecodeWithFfmpeg(path, "s16le", &errors).size(), pcm.size());
  EXPECT_EQ(errors, "");
  EXPECT_EQ(testutil::ReadId3(path).v1["TIT2"], "Whole");
}

}  // namespace corvane
