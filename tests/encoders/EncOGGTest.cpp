/*
 * Encodes generated music with EncOGG and has independent tools judge the files: ffmpeg, ffprobe,
 * sox, ogginfo and mutagen. Most tests go through RunEncoder, which performs a whole run of Init,
 * blocks and DeInit and returns the result of each step. Tests of refusals call these methods
 * directly. Page structure is read from the raw bytes by Pages, which HeaderBytes and Serial build
 * on. Tests of missing libraries swap the process-wide library lists around the constructor and
 * restore them at once, so other tests are not affected.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "corvane/Error.h"
#include "encoders/EncOGG.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestUtil.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

namespace {

using testutil::Quote;
using testutil::TempDir;

// The music is made on the first call and shared by the tests from then on. Tests that change
// samples work on a copy.
const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> pcm = testutil::MusicPcm(3.0);
  return pcm;
}

// Averages left and right. The sum is an int, so two full-scale samples (32767 + 32767 = 65534) do
// not overflow, and half of it fits 16 bits again.
std::vector<uint8_t> Mono(const std::vector<uint8_t>& stereo) {
  std::vector<uint8_t> mono;
  for (size_t i = 0; i + 3 < stereo.size(); i += 4) {
    int left = int16_t(stereo[i] | stereo[i + 1] << 8);
    int right = int16_t(stereo[i + 2] | stereo[i + 3] << 8);
    int16_t m = int16_t((left + right) / 2);
    mono.push_back(uint8_t(m));
    // The detour over uint16_t makes the shift work on the plain bit pattern: -2 is FFFE and is
    // stored as FE, FF.
    mono.push_back(uint8_t(uint16_t(m) >> 8));
  }
  return mono;
}

// Copies the bytes as they lie, so the host has to be little-endian like the PCM. An odd last byte
// is dropped: five bytes give two samples.
std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  std::memcpy(s.data(), pcm.data(), s.size() * 2);
  return s;
}

using Outcome = testutil::EncoderRun;
using testutil::RunEncoder;

// One Ogg page as the file holds it, read from the bytes alone.
struct Page {
  // size covers the whole page: fixed header, segment table and body. Adding it to offset gives
  // the start of the next page.
  size_t offset, size;
  uint32_t serial;
  uint8_t flags;
  int packetsEnded;
};

// Walks from page to page using the sizes in the headers. It stops quietly at the first place that
// does not begin with "OggS" or whose header or segment table is cut off, so damage shows up as a
// short list.
std::vector<Page> Pages(const std::vector<uint8_t>& file) {
  std::vector<Page> pages;
  size_t at = 0;
  while (at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
    size_t segments = file[at + 26];
    // The table length is known only from byte 26, so it needs its own bounds check before the
    // loop reads the table.
    if (at + 27 + segments > file.size()) break;
    Page p{at, 27 + segments, 0, file[at + 5], 0};
    std::memcpy(&p.serial, &file[at + 14], 4);
    for (size_t i = 0; i < segments; ++i) {
      // A segment below 255 bytes ends a packet. A 510-byte packet has the values 255, 255, 0;
      // alone on a page it gives a size of 27 + 3 + 510 = 540 and one ended packet.
      uint8_t lacing = file[at + 27 + i];
      p.size += lacing;
      p.packetsEnded += lacing < 255;
    }
    pages.push_back(p);
    at += p.size;
  }
  return pages;
}

// Bytes of the pages that carry the three header packets.
size_t HeaderBytes(const std::vector<Page>& pages) {
  size_t bytes = 0;
  int packets = 0;
  for (const Page& p : pages) {
    // The check comes before the addition, so the page that completes the third packet is still
    // counted, and counted whole. If the pages end one, two and one packets, the first two are
    // added.
    if (packets >= 3) break;
    bytes += p.size;
    packets += p.packetsEnded;
  }
  return bytes;
}

// Zero means that no page was found. The first page is enough for a file with a single stream.
uint32_t Serial(const std::string& path) {
  std::vector<Page> pages = Pages(testutil::ReadFile(path));
  return pages.empty() ? 0 : pages[0].serial;
}

// Signal to error in dB of a decoded file against what went in, over the frames both hold.
double SignalToError(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < std::min(in.size(), out.size()); ++i) {
    signal += double(in[i]) * in[i];
    // Going to double first matters: a difference of 65535 squared is over four billion, too much
    // for an int.
    error += (double(in[i]) - out[i]) * (double(in[i]) - out[i]);
  }
  return 10 * std::log10(signal / std::max(error, 1.0));
}

std::string Comments(const std::string& path) {
  // The pairs are printed in file order with repeated keys kept, so the caller can compare order
  // and count too. Writing encoded bytes to the buffer makes the output independent of the child's
  // locale.
  const char* script =
      "import sys, mutagen.oggvorbis\n"
      "f = mutagen.oggvorbis.OggVorbis(sys.argv[1])\n"
      "sys.stdout.buffer.write(''.join(k + '=' + v + '\\n' for k, v in f.tags).encode())\n";
  testutil::RunResult r =
      testutil::Run(testutil::Python() + " -c " + Quote(script) + " " + Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

}  // namespace

TEST(EncOGG, StartsWithTheDefaultSettings) {
  EncOGG enc;
  EXPECT_EQ(enc.Extension(), "ogg");
  // Mode 1 encodes by quality and mode 0 by bitrate. A bitrate limit of -1 below means that none
  // is set.
  EXPECT_EQ(enc.EncoderMode(), 1);
  EXPECT_FLOAT_EQ(enc.Quality(), 0.4f);
  EXPECT_EQ(enc.BitrateNominal(), 128000);
  EXPECT_EQ(enc.BitrateMinimal(), -1);
  EXPECT_EQ(enc.BitrateMaximal(), -1);
  EXPECT_EQ(enc.BytesProcessed(), 0);
}

TEST(EncOGG, QualityOutsideZeroToOneIsIgnored) {
  struct Row {
    float set, expected;
  };
  EncOGG enc;
  // One encoder serves all the rows, so an ignored value shows as the one before it: 1.5 leaves
  // 0.7. NaN is false in each ordered comparison, so a check that merely refused values below 0 or
  // above 1 would let it in.
  for (Row r : {Row{0.7f, 0.7f}, Row{1.5f, 0.7f}, Row{-0.1f, 0.7f}, Row{0.0f, 0.0f},
                Row{1.0f, 1.0f}, Row{1.0001f, 1.0f}, Row{NAN, 1.0f}}) {
    enc.Quality(r.set);
    EXPECT_FLOAT_EQ(enc.Quality(), r.expected) << r.set;
  }
}

TEST(EncOGG, FilesValidateAndDecodeToTheirInput) {
  for (int16_t channels : {2, 1}) {
    SCOPED_TRACE(channels);
    TempDir dir;
    std::string path = dir.File("music.ogg");
    std::vector<uint8_t> pcm = channels == 2 ? Music() : Mono(Music());
    EncOGG enc;
    Outcome o = RunEncoder(enc, path, pcm, channels);
    ASSERT_EQ(o.init, 0);
    // 16384 bytes are 4096 stereo frames or 8192 mono ones; the block size in bytes is the same
    // for both.
    EXPECT_EQ(o.block, 16384);
    EXPECT_EQ(o.encode, 0);
    EXPECT_EQ(o.deinit, 0);
    testutil::ExpectValidOgg(path);

    EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "vorbis");
    EXPECT_EQ(testutil::Probe(path, "stream=channels"), std::to_string(channels));
    EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), "44100");
    std::string errors;
    std::vector<int16_t> decoded = Samples(testutil::DecodeWithFfmpeg(path, "s16le", &errors));
    EXPECT_EQ(errors, "");
    std::vector<int16_t> input = Samples(pcm);
    // Vorbis works in whole blocks, so an exact match needs the last page to state where the audio
    // really ends.
    EXPECT_EQ(decoded.size(), input.size());
    EXPECT_GT(SignalToError(input, decoded), 12.0);

    // The counter leaves out exactly the pages that hold the three headers.
    std::vector<uint8_t> file = testutil::ReadFile(path);
    EXPECT_EQ(o.bytesAfterInit, 0);
    // If no header page were recognised, the next check would compare the counter with the whole
    // file. This one keeps such a failure apart.
    EXPECT_GT(HeaderBytes(Pages(file)), 0u);
    EXPECT_EQ(o.bytes, double(file.size() - HeaderBytes(Pages(file))));
  }
}

TEST(EncOGG, ChannelsKeepTheirOrder) {
  // Music on the left only: the right must decode silent, the left as it went in.
  std::vector<uint8_t> pcm = Music();
  // The right sample begins at byte 2 of each four-byte frame; both of its bytes are cleared.
  for (size_t i = 2; i < pcm.size(); i += 4) pcm[i] = pcm[i + 1] = 0;
  TempDir dir;
  EncOGG enc;
  ASSERT_EQ(RunEncoder(enc, dir.File("left.ogg"), pcm).deinit, 0);
  std::vector<int16_t> decoded = Samples(testutil::DecodeWithFfmpeg(dir.File("left.ogg")));
  std::vector<int16_t> in = Samples(pcm);
  ASSERT_EQ(decoded.size(), in.size());
  double left = 0, right = 0;
  for (size_t i = 0; i + 1 < decoded.size(); i += 2) {
    left += std::abs(decoded[i]);
    right += std::abs(decoded[i + 1]);
  }
  // A factor of 100 in mean amplitude is 40 dB. It leaves room for coding noise on the silent side
  // but not for swapped or mixed channels.
  EXPECT_GT(left, 100 * right);
  EXPECT_GT(SignalToError(in, decoded), 12.0);
}

TEST(EncOGG, FullScaleSamplesSurvive) {
  // A full-scale 441 Hz sine reaching both -32768 and 32767.
  std::vector<uint8_t> pcm;
  for (int i = 0; i < 3 * 44100; ++i) {
    double x = std::sin(2 * std::numbers::pi * 441 * i / 44100.0);
    // The scaling maps +1 to 32767 and -1 to -32768. At 441 Hz a period is exactly 100 samples, so
    // samples 25 and 75 land on the two peaks.
    int16_t s = int16_t(std::clamp(std::lround(32767.5 * x - 0.5), -32768L, 32767L));
    for (int c = 0; c < 2; ++c) {
      pcm.push_back(uint8_t(s));
      pcm.push_back(uint8_t(uint16_t(s) >> 8));
    }
  }
  TempDir dir;
  EncOGG enc;
  ASSERT_EQ(RunEncoder(enc, dir.File("sine.ogg"), pcm).deinit, 0);
  // Decoding to float keeps values above full scale visible, which 16-bit output would clip before
  // the peak is measured.
  std::vector<uint8_t> raw = testutil::DecodeWithFfmpeg(dir.File("sine.ogg"), "f32le");
  std::vector<float> decoded(raw.size() / 4);
  std::memcpy(decoded.data(), raw.data(), decoded.size() * 4);
  ASSERT_EQ(decoded.size(), pcm.size() / 2);
  float peak = 0;
  for (float f : decoded) peak = std::max(peak, std::abs(f));
  EXPECT_NEAR(peak, 1.0, 0.05);
  std::vector<int16_t> in = Samples(pcm), out;
  // Back to the 16-bit scale for the comparison. A float of 1.0 becomes 32768 and has to be
  // clamped to 32767.
  for (float f : decoded)
    out.push_back(int16_t(std::clamp(std::lround(f * 32768), -32768L, 32767L)));
  EXPECT_GT(SignalToError(in, out), 30.0);
}

TEST(EncOGG, TheNineCommentsAreWrittenInUtf8) {
  struct Row {
    const char* artist;
    const char* album;
    const char* title;
    const char* year;
    const char* track;
    const char* genre;
    const char* comment;
    const char* expected;
  };
  // The year is written under two keys, year and date, and the comment under description and
  // comment, so seven settings give nine entries. The second row shows that empty texts still
  // produce their keys.
  const Row rows[] = {
      {"Björk", "Café del Mar", "東京の夜", "1999-05-01", "7", "Électro", "Ünïcödé ✓",
       "artist=Björk\nalbum=Café del Mar\ntitle=東京の夜\nyear=1999-05-01\ndate=1999-05-01\n"
       "tracknumber=7\n"
       "genre=Électro\ndescription=Ünïcödé ✓\ncomment=Ünïcödé ✓\n"},
      {"", "", "", "", "", "", "",
       "artist=\nalbum=\ntitle=\nyear=\ndate=\ntracknumber=\ngenre=\ndescription=\ncomment=\n"},
  };
  for (const Row& r : rows) {
    TempDir dir;
    EncOGG enc;
    enc.Artist(r.artist);
    enc.Album(r.album);
    enc.Title(r.title);
    enc.SongYear(r.year);
    enc.TrackNr(r.track);
    enc.Genre(r.genre);
    enc.Comment(r.comment);
    // These have no place in the file.
    enc.EncodedBy("encoder person");
    enc.Composer("composer");
    enc.Copyright("(c)");
    // One second of stereo audio is enough here, since the comments do not depend on the music.
    std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 44100 * 4);
    ASSERT_EQ(RunEncoder(enc, dir.File("tags.ogg"), pcm).deinit, 0);
    EXPECT_EQ(Comments(dir.File("tags.ogg")), r.expected);
    testutil::ExpectValidOgg(dir.File("tags.ogg"));
  }
}

TEST(EncOGG, AverageBitrateIsNearTheNominalOne) {
  struct Row {
    int32_t mode;
    float quality;
    int32_t nominal, maximal;
    const char* header;  // what ogginfo reads from the stream header
    // Of the average against the declared rate; the average includes the header pages,
    // some 11 kbit/s over these three seconds.
    double tolerance;
  };
  // The first three rows choose the bitrate and the last two the quality. The quality rows must
  // stay in rising order, because each average is compared with the one before it.
  const Row rows[] = {
      {0, 0.4f, 96000, -1, "Nominal bitrate: 96.000000 kb/s\nUpper bitrate not set\n", 0.2},
      {0, 0.4f, 192000, -1, "Nominal bitrate: 192.000000 kb/s\nUpper bitrate not set\n", 0.2},
      {0, 0.4f, 128000, 160000, "Nominal bitrate: 128.000000 kb/s\nUpper bitrate: 160.000000", 0.2},
      {1, 0.1f, 0, -1, "Upper bitrate not set\nLower bitrate not set", 0.25},
      {1, 0.8f, 0, -1, "Upper bitrate not set\nLower bitrate not set", 0.25},
  };
  double lastQualityRate = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.nominal));
    TempDir dir;
    std::string path = dir.File("rate.ogg");
    EncOGG enc;
    enc.EncoderMode(r.mode);
    enc.Quality(r.quality);
    enc.BitrateNominal(r.nominal);
    enc.BitrateMaximal(r.maximal);
    ASSERT_EQ(RunEncoder(enc, path, Music()).deinit, 0);
    testutil::RunResult info = testutil::Run("ogginfo " + Quote(path));
    EXPECT_NE(info.output.find(r.header), std::string::npos) << info.output;
    // The declared rate comes from the stream's own header, while the average is taken over the
    // whole file. At 96000 and a tolerance of 0.2 the average may lie between 76800 and 115200.
    double declared = std::stod(testutil::Probe(path, "stream=bit_rate"));
    double average = std::stod(testutil::Probe(path, "format=bit_rate"));
    // In quality mode the nominal rate is the codec's own estimate, so it is compared with the
    // setting only in bitrate mode.
    if (r.mode == 0) {
      EXPECT_EQ(declared, r.nominal);
    }
    EXPECT_NEAR(average, declared, declared * r.tolerance);
    if (r.mode == 1) {
      EXPECT_GT(average, lastQualityRate);  // more quality, more bits
      lastQualityRate = average;
    }
  }
}

TEST(EncOGG, ConcatenatedFilesPlayAsOneChainedStream) {
  TempDir dir;
  EncOGG enc;
  std::vector<uint8_t> first(Music().begin(), Music().begin() + 44100 * 4 * 2);
  // 441000 bytes are 2.5 seconds, a whole number of stereo frames, so the second part starts on a
  // left sample. The first part is two seconds long.
  std::vector<uint8_t> second(Music().end() - 44100 * 2 * 5, Music().end());
  ASSERT_EQ(RunEncoder(enc, dir.File("a.ogg"), first).deinit, 0);
  ASSERT_EQ(RunEncoder(enc, dir.File("b.ogg"), second).deinit, 0);
  // Both files come from the same object, yet the streams need different serials, since the serial
  // is what tells the links of a chain apart.
  EXPECT_NE(Serial(dir.File("a.ogg")), Serial(dir.File("b.ogg")));

  std::vector<uint8_t> chain = testutil::ReadFile(dir.File("a.ogg"));
  std::vector<uint8_t> b = testutil::ReadFile(dir.File("b.ogg"));
  chain.insert(chain.end(), b.begin(), b.end());
  testutil::WriteFile(dir.File("chain.ogg"), chain);
  testutil::ExpectValidOgg(dir.File("chain.ogg"));
  testutil::RunResult info = testutil::Run("ogginfo " + Quote(dir.File("chain.ogg")));
  size_t streams = 0;
  // The ++at steps past the start of the last match; without it the search would find the same
  // text forever.
  for (size_t at = 0; (at = info.output.find("New logical stream", at)) != std::string::npos; ++at)
    ++streams;
  EXPECT_EQ(streams, 2u) << info.output;

  // The chain plays as the two files one after the other, every frame of both.
  std::vector<uint8_t> played = testutil::SoxDecode(dir.File("chain.ogg"));
  std::vector<uint8_t> expected = testutil::SoxDecode(dir.File("a.ogg"));
  std::vector<uint8_t> secondPlayed = testutil::SoxDecode(dir.File("b.ogg"));
  expected.insert(expected.end(), secondPlayed.begin(), secondPlayed.end());
  // Checked apart from the comparison below, which would also hold if both decodes lost the same
  // frames.
  EXPECT_EQ(played.size(), first.size() + second.size());
  EXPECT_TRUE(played == expected);
}

TEST(EncOGG, EveryProcessDrawsItsOwnSerial) {
  // A child that starts from this process's state must still pick another serial.
  TempDir dir;
  // The music is prepared before the fork, so both processes encode the same bytes and the child
  // has none to generate.
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 16384);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EncOGG enc;
    // _exit leaves at once, without running destructors or the test framework's shutdown. A normal
    // return would let the child delete the shared folder and carry on with the remaining tests.
    _exit(RunEncoder(enc, dir.File("child.ogg"), pcm).deinit == 0 ? 0 : 1);
  }
  EncOGG enc;
  ASSERT_EQ(RunEncoder(enc, dir.File("parent.ogg"), pcm).deinit, 0);
  int status = 0;
  // The child has to be finished before its file is read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(Serial(dir.File("child.ogg")), Serial(dir.File("parent.ogg")));
}

TEST(EncOGG, InitRefusesWhatItCannotEncode) {
  struct Row {
    const char* name;
    int32_t mode, rate;
    int16_t channels, bits;
    bool folderMissing;
  };
  const Row rows[] = {
      {"no channels", 1, 44100, 0, 16, false},
      {"three channels", 1, 44100, 3, 16, false},
      {"8 bits", 1, 44100, 2, 8, false},
      {"24 bits", 1, 44100, 2, 24, false},
      {"missing folder", 1, 44100, 2, 16, true},
      {"mode 2", 2, 44100, 2, 16, false},
      {"mode -1", -1, 44100, 2, 16, false},
      {"rate 0", 1, 0, 2, 16, false},
      {"rate 0, bitrate mode", 0, 0, 2, 16, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    std::string path = r.folderMissing ? dir.File("none/x.ogg") : dir.File("x.ogg");
    EncOGG enc;
    enc.EncoderMode(r.mode);
    // The -1 is a marker: a refused Init must leave the caller's block size untouched.
    int32_t size = -1;
    EXPECT_EQ(enc.Init(path, r.rate, r.channels, r.bits, size), 4);
    EXPECT_EQ(size, -1);
    // The file is made only once the codec took the settings.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Nothing is open: a later block is refused and a later run works.
    uint8_t block[4] = {};
    EXPECT_EQ(enc.Encode(block, 4), 2);
    // Ending without an open run counts as success in this encoder, although a block without one
    // is refused with 2.
    EXPECT_EQ(enc.DeInit(), 0);
    // The mode stays set in the object, so the rows with a bad mode would fail again without this
    // reset.
    enc.EncoderMode(1);
    EXPECT_EQ(RunEncoder(enc, dir.File("after.ogg"), std::vector<uint8_t>(16384)).deinit, 0);
  }
}

TEST(EncOGG, RefusedBlocksTakeNothing) {
  struct Row {
    const char* name;
    int32_t bytes;
    bool null;
    int32_t encode, deinit;
  };
  // An empty block is answered with 3 and leaves the run intact. The other refusals return 6, and
  // DeInit repeats the 6 even though the file is finished properly. In stereo a frame is four
  // bytes, so 3 cuts a sample, 6 cuts a frame, and 16388 is one frame more than the block size.
  const Row rows[] = {
      {"empty", 0, false, 3, 0},
      {"beyond the buffer", 20000, false, 6, 6},
      {"one byte past", 16388, false, 6, 6},
      {"half a sample", 3, false, 6, 6},
      {"half a frame", 6, false, 6, 6},
      {"negative", -4, false, 6, 6},
      {"no address", 4, true, 6, 6},
  };
  // The buffer is as long as the largest block offered, so that row has real memory behind it.
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 20000);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    std::string path = dir.File("x.ogg");
    EncOGG enc;
    int32_t size = 0;
    ASSERT_EQ(enc.Init(path, 44100, 2, 16, size), 0);
    ASSERT_EQ(enc.Encode(pcm.data(), 16384), 0);
    double bytes = enc.BytesProcessed();
    // Counter and file size are both noted after the accepted block, so a refused one that left a
    // trace in either would show.
    uintmax_t fileSize = std::filesystem::file_size(path);
    EXPECT_EQ(enc.Encode(r.null ? nullptr : pcm.data(), r.bytes), r.encode);
    EXPECT_EQ(enc.BytesProcessed(), bytes);
    EXPECT_EQ(std::filesystem::file_size(path), fileSize);
    EXPECT_EQ(enc.DeInit(), r.deinit);
    // The file holds the one block taken, and nothing of the refused one.
    testutil::ExpectValidOgg(path);
    EXPECT_EQ(testutil::SoxDecode(path).size(), 16384u);
  }
}

TEST(EncOGG, WritesThatFailEndTheRunInAFailure) {
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 44100 * 4 * 2);
  TempDir dir;
  EncOGG enc;
  // An unlimited run supplies the sizes from which the limits below are built. The later runs use
  // the same audio and settings, so their files grow in the same way.
  Outcome full = RunEncoder(enc, dir.File("full.ogg"), pcm);
  ASSERT_EQ(full.deinit, 0);
  const uint64_t size = std::filesystem::file_size(dir.File("full.ogg"));
  const uint64_t headers = HeaderBytes(Pages(testutil::ReadFile(dir.File("full.ogg"))));

  struct Row {
    const char* name;
    uint64_t limit;
    int32_t encode, deinit;
  };
  // The first limit falls inside the audio, so a block already fails. The second is one byte short
  // of the complete file, so the blocks pass and only DeInit reports it. The third proves that a
  // limit in itself does no harm.
  const Row rows[] = {
      {"the audio pages", headers + 6000, 11, 11},
      {"the last page", size - 1, 0, 11},
      {"room enough", size + 4096, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = dir.File("limited.ogg");
    Outcome o;
    {
      // Only the run itself is limited; the limit is lifted before the results are checked.
      testutil::FileSizeLimit limit(r.limit);
      o = RunEncoder(enc, path, pcm);
    }
    EXPECT_EQ(o.init, 0);
    EXPECT_EQ(o.encode, r.encode);
    EXPECT_EQ(o.deinit, r.deinit);
    // Counted is what reached the file.
    EXPECT_EQ(o.bytes, double(std::filesystem::file_size(path) - headers));
  }
}

TEST(EncOGG, MissingLibrariesFailInit) {
  struct Row {
    const char* library;
    std::vector<std::string> files;
  };
  // The second row keeps a library that exists and adds an absent one: a single missing file in
  // the list is enough to make Init fail.
  const Row rows[] = {
      {"ogg.dll", {"libcorvane-absent.so.0"}},
      {"vorbis.dll", {"libvorbis.so.0", "libcorvane-absent.so.0"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.library);
    std::vector<std::string> kept = platform::LibraryFiles(r.library);
    platform::SetLibraryFiles(r.library, r.files);
    EncOGG enc;
    // The list is restored right after construction, and Init still fails, so the result depends
    // on what the constructor found.
    platform::SetLibraryFiles(r.library, kept);
    TempDir dir;
    int32_t size = 0;
    EXPECT_EQ(enc.Init(dir.File("x.ogg"), 44100, 2, 16, size), 4);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.ogg")));
  }
}

TEST(EncOGG, AMissingFunctionTravelsAsAnError) {
  // libvorbis without its encoder set-up library: the set-up call is not exported.
  std::vector<std::string> kept = platform::LibraryFiles("vorbis.dll");
  platform::SetLibraryFiles("vorbis.dll", {"libvorbis.so.0"});
  EncOGG enc;
  platform::SetLibraryFiles("vorbis.dll", kept);
  TempDir dir;
  // The second attempt shows that the failure is raised again and that the first one did not leave
  // the object half open.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int32_t size = 0;
    const corvane::Error e =
        testutil::Raised([&] { enc.Init(dir.File("x.ogg"), 44100, 2, 16, size); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Text(), "Export missing!");
    // Nothing stays open after the failure.
    uint8_t block[4] = {};
    EXPECT_EQ(enc.Encode(block, 4), 2);
  }
}

}  // namespace corvane
