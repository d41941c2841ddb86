/*
 * Checks the track checksums and the CRC-32 beneath them against other ways to the same answer: a
 * second implementation, the crc32 command and the table method. Pcm makes a track's audio, Sum
 * feeds it in pieces to a cTrackChecksums, and the tests compare its Result with the other answer
 * for the same bytes. Start comes before the first Add and tells the track's length in samples and
 * whether the track is the first or last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cdrom/mdlCrc32.h"
#include "control/cTrackChecksums.h"
#include "corvane/CdAudio.h"
#include "fixtures/AccurateRipOracle.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

using testutil::OracleChecksums;

constexpr size_t kFrame = kCdSamplesPerSector * kCdBytesPerSampleFrame;

enum class Sound { Noise, SparseSilence, Silence, Music };

// One sector more than needed is made, so the resize cuts and does not pad with zeros; 0 samples
// make one sector cut to nothing. The same seed gives the same noise.
std::vector<uint8_t> Pcm(Sound sound, size_t samples, uint32_t seed) {
  std::vector<uint8_t> pcm = testutil::TestDisc::Pattern(int32_t(samples * 4 / kFrame + 1), seed);
  pcm.resize(samples * 4);
  if (sound == Sound::Silence) std::fill(pcm.begin(), pcm.end(), 0);
  // The index stays even, so it lands on a 16-bit sample of the left or right channel. At 0 it
  // clears 40 bytes, ten stereo samples; the next stop is 14, where 14 % 5 is 4 and one sample of
  // 2 bytes is cleared. The bound keeps the longest run inside the buffer.
  if (sound == Sound::SparseSilence)  // single zero samples and runs of them, either channel
    for (size_t i = 0; i + 40 < pcm.size(); i += 2 * (7 + i % 997))
      std::fill_n(&pcm[i], i % 5 ? 2 : 40, 0);
  if (sound == Sound::Music) {
    // The extra tenth of a second leaves something for the resize to cut, so no zeros are padded
    // on.
    pcm = testutil::MusicPcm(double(samples) / 44100.0 + 0.1);
    pcm.resize(samples * 4);
  }
  return pcm;
}

// The last piece is whatever remains, and empty audio gets no Add at all. A piece of 0 would loop
// forever.
cTrackChecksums Sum(const std::vector<uint8_t>& pcm, bool first, bool last, size_t piece) {
  cTrackChecksums sums;
  sums.Start(3, int64_t(pcm.size() / 4), first, last);
  for (size_t at = 0; at < pcm.size(); at += piece)
    sums.Add(pcm.data() + at, std::min(piece, pcm.size() - at));
  return sums;
}

}  // namespace

// The library's sums against the second implementation's, on tracks of every kind: where
// the sums skip samples (first and last tracks, tracks too short to keep any), where frame
// 450 lies, silence in every shape, and pieces that split samples.
TEST(TrackChecksums, AgreeWithTheSecondImplementation) {
  struct Row {
    const char* name;
    Sound sound;
    size_t samples;
    bool first, last;
    size_t piece;
  };
  // Frame 450 ends at sample 451 * 588 = 265188, so the rows on either side of it have that frame
  // just whole or one sample short. Pieces of 7 and 4095 bytes end in the middle of a 4-byte
  // stereo sample, which the sums must carry over to the next Add.
  const Row rows[] = {
      {"middle track", Sound::Noise, 10 * 44100, false, false, 8000},
      {"first track", Sound::Noise, 10 * 44100, true, false, 8192},
      {"last track, odd pieces", Sound::Noise, 451 * 588 + 3, false, true, 7},
      {"only track", Sound::Noise, 20 * 44100, true, true, 20000},
      {"too short to count", Sound::Noise, 5000, true, true, 16384},
      {"exactly frame 450", Sound::Noise, 451 * 588, false, false, 88200},
      {"one sample short of frame 450", Sound::Noise, 451 * 588 - 1, false, false, 88200},
      {"sparse silence", Sound::SparseSilence, 7 * 44100, true, false, 4095},
      {"sparse silence, whole samples", Sound::SparseSilence, 7 * 44100, false, false, 8000},
      {"sparse silence, only track", Sound::SparseSilence, 3 * 44100, true, true, 1176},
      {"silence", Sound::Silence, 3 * 44100, false, true, 8000},
      {"music", Sound::Music, 6 * 44100, true, true, 9408},
  };
  uint32_t seed = 11;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> pcm = Pcm(row.sound, row.samples, seed++);
    TrackChecksums ours = Sum(pcm, row.first, row.last, row.piece).Result();
    auto theirs = OracleChecksums(pcm, row.first, row.last);
    EXPECT_TRUE(ours.Valid);
    EXPECT_TRUE(ours.WholeTrack);
    EXPECT_EQ(ours.Track, 3);
    EXPECT_EQ(ours.Samples, int64_t(row.samples));
    EXPECT_EQ(ours.CRC32, theirs["crc32"]);
    EXPECT_EQ(ours.CRC32NoSilence, theirs["crc32-no-silence"]);
    EXPECT_EQ(ours.AccurateRipV1, theirs["v1"]);
    EXPECT_EQ(ours.AccurateRipV2, theirs["v2"]);
    EXPECT_EQ(ours.AccurateRipFrame450, theirs["frame450"]);
  }
}

// What a user gets from `crc32` of the raw samples.
TEST(TrackChecksums, CrcIsWhatTheCrc32ToolPrints) {
  testutil::TempDir dir;
  for (size_t samples : {0, 1, 1000, 44100 * 3 + 17}) {
    std::vector<uint8_t> pcm = Pcm(Sound::SparseSilence, samples, uint32_t(samples));
    testutil::WriteFile(dir.File("t.pcm"), pcm);
    testutil::RunResult r = testutil::Run("crc32 " + testutil::Quote(dir.File("t.pcm")));
    ASSERT_EQ(r.status, 0) << r.error;
    // Reading as hexadecimal stops at the first character that is no digit, so text after the sum
    // does no harm.
    EXPECT_EQ(std::stoul(r.output, nullptr, 16), Sum(pcm, false, false, 1000).Result().CRC32)
        << samples;
  }
}

// Fewer or more samples than the track holds are no AccurateRip checksums of it.
TEST(TrackChecksums, OnlyTheWholeTrackHasAccurateRipValues) {
  std::vector<uint8_t> pcm = Pcm(Sound::Noise, 500 * 588, 5);
  // The same 294000 samples are given to a track declared one sample longer and then one shorter.
  // The CRC32 still covers the bytes that were added.
  for (int64_t trackSamples : {int64_t(500 * 588 + 1), int64_t(500 * 588 - 1)}) {
    cTrackChecksums sums;
    sums.Start(1, trackSamples, false, false);
    sums.Add(pcm.data(), pcm.size());
    TrackChecksums r = sums.Result();
    EXPECT_FALSE(r.WholeTrack);
    EXPECT_EQ(r.AccurateRipV1, 0u);
    EXPECT_EQ(r.AccurateRipV2, 0u);
    EXPECT_EQ(r.AccurateRipFrame450, 0u);
    EXPECT_EQ(r.CRC32, mdlCrc32::UpdateBy(mdlCrc32::Way::Table, 0, pcm.data(), pcm.size()));
  }
}

// The folding ways against the table on every length around their steps and every
// alignment; and the CRC of two pieces from the CRCs of each.
TEST(Crc32, EveryWayAgreesWithTheTable) {
  using mdlCrc32::Way;
  // Two sectors are 4704 bytes, enough for the longest pair below, 4000 + 700.
  std::vector<uint8_t> data = testutil::TestDisc::Pattern(2, 99);
  for (Way way : {Way::Folding, Way::WideFolding}) {
    if (!mdlCrc32::Offered(way)) {
      std::printf("this processor does not offer way %d\n", int(way));
      continue;
    }
    // Sixteen offsets meet the alignments of a 16-byte step. Lengths below 600 are tried one by
    // one, longer ones 61 apart. The start value is not 0, so continuing a running CRC is tested
    // too.
    for (size_t offset = 0; offset < 16; ++offset)
      for (size_t n = 0; n + offset <= data.size(); n += n < 600 ? 1 : 61)
        ASSERT_EQ(mdlCrc32::UpdateBy(way, 0x12345678, data.data() + offset, n),
                  mdlCrc32::UpdateBy(Way::Table, 0x12345678, data.data() + offset, n))
            << int(way) << " " << offset << " " << n;
  }
  for (size_t a : {0, 1, 300, 4000})
    for (size_t b : {0, 3, 64, 700}) {
      uint32_t whole = mdlCrc32::Update(0, data.data(), a + b);
      // The first CRC is moved past the b bytes that follow it, hence Shift(b) and not Shift(a);
      // lengths of 0 on either side must leave the other CRC as it is.
      EXPECT_EQ(mdlCrc32::Combine(mdlCrc32::Update(0, data.data(), a),
                                  mdlCrc32::Update(0, data.data() + a, b), mdlCrc32::Shift(b)),
                whole)
          << a << " " << b;
    }
}

}  // namespace corvane
