/*
 * Tests of the compressor that writes Monkey's Audio files, driven through the C++ class, the C
 * calls and the testutil helpers. The usual path makes PCM, encodes it into a temporary folder,
 * reads fields of the file with ReadHead and hands the file to ExpectRoundTrip, which decodes it
 * and compares the bytes. Two parameterised suites cover levels, channels, signals and lengths,
 * and the single tests cover file layout, uneven input pieces, write errors and refused calls. A
 * compressor takes one successful Start, then AddData, then Finish. The speech and music samples
 * are shared by the tests and made on first use.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "cdrom/mdlHandles.h"
#include "fixtures/ApeUtil.h"
#include "fixtures/TestUtil.h"
#include "platform/mac/ApeCompressor.h"
#include "platform/mac/MACDll.h"

namespace corvane {

namespace {

using testutil::PcmShape;

constexpr int32_t kLevels[] = {1000, 2000, 3000, 4000, 5000};
constexpr uint32_t kNormalFrame = 73728;  // blocks per frame at 1000 to 3000

// Reads a little-endian word. The top byte is widened before its shift, because a byte of 0x80 or
// more shifted by 24 as a plain int would reach the sign bit. The caller must make sure that four
// bytes exist at the offset.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& f, size_t at) {
  return uint16_t(f[at] | f[at + 1] << 8);
}

// The header fields a test looks at.
struct Head {
  // ReadHead fills this struct by position, so the order of the members must stay in step with its
  // initialiser list.
  uint32_t seekBytes, wavHeaderBytes, wavTailBytes;
  uint16_t level, flags;
  uint32_t blocksPerFrame, finalBlocks, frames;
  uint16_t bits, channels;
  uint32_t rate;
  // The last frame may be short, so it is counted by finalBlocks and the others by blocksPerFrame:
  // 4 frames of 73728 with 5000 in the last give 3 * 73728 + 5000 = 226184. Zero frames need their
  // own answer because frames - 1 would wrap around. The cast keeps the product in 64 bits.
  uint64_t TotalBlocks() const {
    return frames ? uint64_t(frames - 1) * blocksPerFrame + finalBlocks : 0;
  }
};
// Picks the fields from fixed offsets in the first 76 bytes, where the seek table then begins. It
// uses EXPECT rather than ASSERT because the ASSERT macros can only be used in functions that
// return void.
Head ReadHead(const std::string& path) {
  std::vector<uint8_t> f = testutil::ReadFile(path);
  EXPECT_GE(f.size(), 76u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "MAC ");
  EXPECT_EQ(U16(f, 4), 3990);
  return Head{U32(f, 16), U32(f, 20), U32(f, 32), U16(f, 52), U16(f, 54), U32(f, 56),
              U32(f, 60), U32(f, 64), U16(f, 68), U16(f, 70), U32(f, 72)};
}

// Decodes with CRC checks and compares with what went in, byte for byte; ffprobe must see
// every block, and the level when one is given.
void ExpectRoundTrip(const std::string& path, const std::vector<uint8_t>& pcm, PcmShape shape,
                     const std::string& what, int32_t level = 0) {
  // Maps the sample width to the raw format name the decoder is asked for; 8-bit samples are
  // unsigned, as in WAV files. Any other width makes at() throw, so a new width needs a row here.
  static const std::map<uint16_t, std::string> kRaw = {{8, "u8"}, {16, "s16le"}, {24, "s24le"}};
  std::string errors;
  std::vector<uint8_t> decoded = testutil::StrictDecode(path, kRaw.at(shape.bits), &errors);
  EXPECT_EQ(errors, "") << what;
  EXPECT_EQ(decoded.size(), pcm.size()) << what;
  // Compared as a bool so that a mismatch prints the label and not the contents of two long
  // vectors.
  EXPECT_TRUE(decoded == pcm) << what << ": decoded PCM differs";
  testutil::ApeProbe probe = testutil::ProbeApe(path);
  EXPECT_EQ(probe.blocks, int64_t(pcm.size() / shape.BlockAlign())) << what;
  // Level 0 means that the caller makes no claim about the level, so the check is skipped.
  if (level) {
    EXPECT_EQ(probe.level, level) << what;
  }
}

// Real audio is made once per program: espeak and the music render take a moment.
const std::vector<uint8_t>& Speech() {
  // A function static is built on the first call and reused afterwards. Callers get a const
  // reference and have to copy the data before they cut or resize it.
  static const std::vector<uint8_t> pcm =
      testutil::SpeechPcm("Monkey's Audio keeps every sample exactly.");
  return pcm;
}
const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> pcm = testutil::MusicPcm(1.5, 40.0);
  return pcm;
}

// One named source of test audio. The functions in the table capture nothing, so they convert to
// the plain function pointer held here.
struct Signal {
  const char* name;
  std::vector<uint8_t> (*make)(uint16_t channels);
};
// Takes stereo input and passes it through unchanged for two channels; for one channel it returns
// what LeftOf makes of it.
std::vector<uint8_t> Mono(const std::vector<uint8_t>& stereo, uint16_t channels) {
  return channels == 2 ? stereo : testutil::LeftOf(stereo);
}
// Silence and noise are sized in bytes, so blocks are multiplied by 2 bytes per sample and by the
// channels: stereo silence is 8000 * 2 * 2 = 32000 bytes. The position in this table is the test
// parameter, and the name becomes part of the test name, so it may hold only letters, digits and
// underscores.
const Signal kSignals[] = {
    {"silence", [](uint16_t ch) { return std::vector<uint8_t>(size_t(8000) * 2 * ch, 0); }},
    {"noise", [](uint16_t ch) { return testutil::NoisePcm(size_t(12000) * 2 * ch); }},
    {"square", [](uint16_t ch) { return testutil::SquarePcm(12000, ch); }},
    {"speech", [](uint16_t ch) { return Mono(Speech(), ch); }},
    {"music", [](uint16_t ch) { return Mono(Music(), ch); }},
};

using RoundTripCase = std::tuple<int32_t, uint16_t, int>;
// The parameter holds the level, the channel count and an index into kSignals.
class ApeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ApeRoundTrip, DecodesBitExactlyAtItsLevel) {
  auto [level, channels, signal] = GetParam();
  PcmShape shape{44100, channels, 16};
  std::vector<uint8_t> pcm = kSignals[signal].make(channels);
  // An empty signal would let the comparison succeed without testing anything, so it stops the
  // test here.
  ASSERT_FALSE(pcm.empty());
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  ASSERT_EQ(testutil::EncodeApe(path, pcm, shape, level), APE_OK);
  ExpectRoundTrip(path, pcm, shape, kSignals[signal].name, level);
}

// Combines 5 levels, 2 channel counts and 5 signals into 50 tests. A signal added to kSignals
// joins by itself, since the range follows the table's size.
INSTANTIATE_TEST_SUITE_P(LevelsChannelsSignals, ApeRoundTrip,
                         testing::Combine(testing::ValuesIn(kLevels), testing::Values(1, 2),
                                          testing::Range(0, int(std::size(kSignals)))),
                         [](const testing::TestParamInfo<RoundTripCase>& i) {
                           // Builds names such as 2000_mono_silence. GoogleTest needs them to be
                           // unique within the suite.
                           return std::to_string(std::get<0>(i.param)) +
                                  (std::get<1>(i.param) == 1 ? "_mono_" : "_stereo_") +
                                  kSignals[std::get<2>(i.param)].name;
                         });

// Lengths around the frame: shorter than one, exactly one, one more block, several plus a
// part. At the top levels (frames of 6.7 and 26.7 seconds) the same frame logic runs with
// shorter frames, so that the suite stays quick.
struct LengthCase {
  int32_t level;
  uint32_t blocksPerFrame;  // 0: the level's own, through the library's calls
  // Counts blocks, meaning one sample for each channel, so the same case holds for mono and
  // stereo.
  uint32_t blocks;
};
class ApeFrameLengths : public testing::TestWithParam<std::tuple<LengthCase, uint16_t>> {};

// Encodes by one of two routes, then works out the expected frame count and last frame length and
// compares them with the header before decoding.
TEST_P(ApeFrameLengths, EveryLengthDecodesWithTheRightFrames) {
  auto [c, channels] = GetParam();
  PcmShape shape{44100, channels, 16};
  std::vector<uint8_t> pcm = testutil::HumPcm(c.blocks, channels);
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  if (c.blocksPerFrame == 0) {
    ASSERT_EQ(testutil::EncodeApe(path, pcm, shape, c.level), APE_OK);
  } else {
    // Only the class takes a frame length of its own, so these cases call it directly instead of
    // going through EncodeApe.
    platform::mac::ApeCompressor compressor(c.blocksPerFrame);
    WAVEFORMATEX format = MakePCMFormat(shape.rate, shape.channels, shape.bits);
    ASSERT_EQ(compressor.Start(path.c_str(), &format, -1, c.level, nullptr, -1), APE_OK);
    ASSERT_EQ(compressor.AddData(pcm.data(), int32_t(pcm.size())), APE_OK);
    ASSERT_EQ(compressor.Finish(nullptr, 0, 0), APE_OK);
  }
  Head h = ReadHead(path);
  // With the level's own length the header is the source of the number; otherwise it is the length
  // asked for. TotalBlocks below uses the header's value, so with more than one frame a wrong
  // length in the header shows up there.
  const uint32_t bpf = c.blocksPerFrame ? c.blocksPerFrame : h.blocksPerFrame;
  // Rounds up: 3 * 4096 + 17 = 12305 blocks give (12305 + 4095) / 4096 = 4 frames, the last
  // holding 12305 - 12288 = 17. Exactly 4096 blocks give one frame whose last length is 4096, not
  // 0.
  EXPECT_EQ(h.frames, (c.blocks + bpf - 1) / bpf);
  EXPECT_EQ(h.finalBlocks, c.blocks - (h.frames - 1) * bpf);
  EXPECT_EQ(h.TotalBlocks(), c.blocks);
  ExpectRoundTrip(path, pcm, shape, std::to_string(c.blocks) + " blocks");
}

// Level, frame length and block count together form the test name, so no two rows may agree in all
// three.
const LengthCase kLengths[] = {
    {2000, 0, 1},
    {2000, 0, 7},
    {2000, 0, kNormalFrame},
    {2000, 0, kNormalFrame + 1},
    {1000, 0, 3 * kNormalFrame + 5000},
    {3000, 0, 2 * kNormalFrame + 123},
    {4000, 4096, 4096},
    {4000, 4096, 3 * 4096 + 17},
    {5000, 4096, 1},
    {5000, 4096, 4096},
    {5000, 4096, 4 * 4096 + 999},
};
INSTANTIATE_TEST_SUITE_P(AroundFrames, ApeFrameLengths,
                         testing::Combine(testing::ValuesIn(kLengths), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<LengthCase, uint16_t>>& i) {
                           const LengthCase& c = std::get<0>(i.param);
                           return std::to_string(c.level) + "_" + std::to_string(c.blocks) +
                                  "_blocks_" +
                                  (c.blocksPerFrame ? std::to_string(c.blocksPerFrame)
                                                    : std::string("usual")) +
                                  "_frames" + (std::get<1>(i.param) == 1 ? "_mono" : "_stereo");
                         });

TEST(ApeCompressor, UsesTheLevelsOwnFrameLength) {
  // The length is read from the header, so 100 blocks are enough and no full frame has to be
  // coded. Levels 4000 and 5000 each use four times the length of the level before.
  const std::pair<int32_t, uint32_t> kRows[] = {
      {1000, 73728}, {2000, 73728}, {3000, 73728}, {4000, 294912}, {5000, 1179648}};
  testutil::TempDir dir;
  for (auto [level, bpf] : kRows) {
    std::string path = dir.File(std::to_string(level) + ".ape");
    ASSERT_EQ(testutil::EncodeApe(path, testutil::HumPcm(100, 2), {}, level), APE_OK);
    EXPECT_EQ(ReadHead(path).blocksPerFrame, bpf) << level;
  }
}

// Levels outside the five known ones do not fail and are not rounded to a neighbour: 1500 and 6000
// both end up as 2000. Both the header and the probe must show 2000.
TEST(ApeCompressor, OtherLevelsAreTakenAsNormal) {
  testutil::TempDir dir;
  for (int32_t level : {0, -1, 1500, 6000}) {
    std::string path = dir.File("t.ape");
    std::vector<uint8_t> pcm = testutil::HumPcm(3000, 2);
    ASSERT_EQ(testutil::EncodeApe(path, pcm, {}, level), APE_OK) << level;
    EXPECT_EQ(ReadHead(path).level, 2000) << level;
    ExpectRoundTrip(path, pcm, {}, "level " + std::to_string(level), 2000);
  }
}

TEST(ApeCompressor, EightAndTwentyFourBitDecodeExactly) {
  testutil::TempDir dir;
  for (uint16_t bits : {8, 24})
    for (uint16_t channels : {1, 2})
      for (int32_t level : {2000, 5000}) {
        PcmShape shape{44100, channels, bits};
        // Dividing and multiplying by 4 rounds a third of the music down to whole stereo blocks of
        // 4 bytes; a third of 1000 bytes would be 333, then 332. A cut inside a block would leave
        // an incomplete sample at the end.
        std::vector<uint8_t> music(Music().begin(), Music().begin() + Music().size() / 3 / 4 * 4);
        std::vector<uint8_t> pcm = testutil::Requantize(Mono(music, channels), bits);
        // Noise made directly at the target width follows the converted 16-bit music, so each file
        // holds both kinds of material. Its size is 3000 blocks, from 3000 bytes for 8-bit mono to
        // 18000 for 24-bit stereo.
        std::vector<uint8_t> noise = testutil::NoisePcm(3000 * shape.BlockAlign(), bits);
        pcm.insert(pcm.end(), noise.begin(), noise.end());
        std::string path = dir.File("t.ape");
        ASSERT_EQ(testutil::EncodeApe(path, pcm, shape, level), APE_OK);
        EXPECT_EQ(ReadHead(path).bits, bits);
        ExpectRoundTrip(path, pcm, shape,
                        std::to_string(bits) + " bits, " + std::to_string(channels) +
                            " channels, level " + std::to_string(level));
      }
}

TEST(ApeCompressor, AnyRateIsKept) {
  testutil::TempDir dir;
  for (uint32_t rate : {8000u, 48000u, 192000u}) {
    PcmShape shape{rate, 2, 16};
    // The samples are the same for each rate, so only the declared rate changes between the files.
    std::vector<uint8_t> pcm = testutil::HumPcm(5000, 2);
    std::string path = dir.File("t.ape");
    ASSERT_EQ(testutil::EncodeApe(path, pcm, shape, 2000), APE_OK);
    EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), std::to_string(rate));
    ExpectRoundTrip(path, pcm, shape, std::to_string(rate) + " Hz");
  }
}

// Encodes the same audio in one call and then in small pieces, and requires identical files. That
// is stricter than a round trip, which would also accept a different but valid coding.
TEST(ApeCompressor, HowTheDataIsCutDoesNotChangeTheFile) {
  std::vector<uint8_t> pcm = Music();
  pcm.resize(pcm.size() / 3 / 4 * 4);
  testutil::TempDir dir;
  ASSERT_EQ(testutil::EncodeApe(dir.File("whole.ape"), pcm, {}, 3000, pcm.size()), APE_OK);
  const std::vector<uint8_t> whole = testutil::ReadFile(dir.File("whole.ape"));
  // Pieces of 1, 3 and 4097 bytes end inside a 4-byte block, so the leftover bytes have to be
  // carried into the next call. 8192 is a whole number of blocks and checks the plain case.
  for (size_t chunk : {size_t(1), size_t(3), size_t(4097), size_t(8192)}) {
    ASSERT_EQ(testutil::EncodeApe(dir.File("cut.ape"), pcm, {}, 3000, chunk), APE_OK);
    EXPECT_TRUE(testutil::ReadFile(dir.File("cut.ape")) == whole) << chunk << "-byte pieces";
  }
}

TEST(ApeCompressor, FramesCodedAsTheyArriveAreTheFramesCodedWhole) {
  // Frames are coded while they fill; equal channels are coded as one until they differ.
  // Frames that start silent or equal and then differ, one equal throughout, and a short
  // last frame that turns from equal to different must come out as from one call.
  const uint32_t bpf = 8192;
  std::vector<uint8_t> music = Music();
  music.resize(bpf * 4);
  // Copies blocks of the music with the left 16-bit sample written to both channels.
  auto equal = [&](size_t from, size_t blocks) {
    std::vector<uint8_t> out;
    for (size_t i = from * 4; i < (from + blocks) * 4; i += 4)
      out.insert(out.end(), {music[i], music[i + 1], music[i], music[i + 1]});
    return out;
  };
  // The parts fall on frame borders by design. Frame 0 is 3000 silent, 3000 equal and 2192
  // differing blocks, which makes 8192. Frame 1 is equal throughout and frame 2 is plain music.
  // Changing one length shifts the frames after it and loses the cases they stand for.
  std::vector<uint8_t> pcm(3000 * 4, 0);
  for (const std::vector<uint8_t>& part :
       {equal(0, 3000), std::vector<uint8_t>(music.begin(), music.begin() + (bpf - 6000) * 4),
        equal(0, bpf), music, equal(0, 1000), music})
    pcm.insert(pcm.end(), part.begin(), part.end());
  // Removes 4000 blocks from the end, which leaves the last frame with 1000 equal and 4192
  // differing blocks, 5192 in all and so shorter than a full frame.
  pcm.resize(pcm.size() - 4000 * 4);

  testutil::TempDir dir;
  // Uses a fresh compressor for each run, since a finished one takes no more data. The checks are
  // EXPECT because the lambda returns the file's bytes.
  auto encode = [&](const std::string& path, size_t piece) {
    platform::mac::ApeCompressor compressor(bpf);
    WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
    EXPECT_EQ(compressor.Start(path.c_str(), &format, -1, 4000, nullptr, -1), APE_OK);
    for (size_t at = 0; at < pcm.size(); at += piece)
      EXPECT_EQ(compressor.AddData(pcm.data() + at, int32_t(std::min(piece, pcm.size() - at))),
                APE_OK);
    EXPECT_EQ(compressor.Finish(nullptr, 0, 0), APE_OK);
    return testutil::ReadFile(path);
  };
  // A piece of bpf * 4 bytes is exactly one stereo frame, so the reference file gets one frame
  // with each call, except for the short last one. It is decoded first, so that the cut files are
  // compared with a file known to be right.
  const std::vector<uint8_t> whole = encode(dir.File("whole.ape"), bpf * 4);
  ExpectRoundTrip(dir.File("whole.ape"), pcm, {}, "whole frames");
  // Six bytes are one and a half blocks, so each second call starts in the middle of a block.
  for (size_t piece : {size_t(6), size_t(4097), size_t(8192)})
    EXPECT_TRUE(encode(dir.File("cut.ape"), piece) == whole) << piece << "-byte pieces";
}

// Changes only the stored checksum and leaves the audio alone, so the error has to come from the
// CRC comparison. This also shows that the empty error text demanded by ExpectRoundTrip means
// something.
TEST(ApeCompressor, ACorruptFrameChecksumIsCaught) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  ASSERT_EQ(testutil::EncodeApe(path, Music(), {}, 2000), APE_OK);
  std::vector<uint8_t> f = testutil::ReadFile(path);
  // The first entry of the seek table is the frame's offset from the start of the file. Without a
  // stored WAV header the frame follows the table directly.
  const size_t firstFrame = U32(f, 76);
  ASSERT_EQ(firstFrame, 76 + ReadHead(path).seekBytes);
  f[firstFrame] ^= 1;  // lowest bit of the CRC word
  testutil::WriteFile(path, f);
  std::string errors;
  testutil::StrictDecode(path, "s16le", &errors);
  EXPECT_NE(errors.find("CRC mismatch"), std::string::npos) << errors;
}

TEST(ApeCompressor, SilentAndEqualChannelFramesAreCodedShortAndExact) {
  // One frame each of silence, music, equal channels and silence again, in one file.
  const uint32_t bpf = 8192;
  std::vector<uint8_t> music = Music();
  music.resize(bpf * 4);
  // Each of the four parts is exactly bpf blocks long, so each fills one frame and the frame sizes
  // can be compared below.
  std::vector<uint8_t> pcm(bpf * 4, 0);
  pcm.insert(pcm.end(), music.begin(), music.end());
  for (size_t i = 0; i < bpf * 4; i += 4)
    pcm.insert(pcm.end(), {music[i], music[i + 1], music[i], music[i + 1]});
  pcm.resize(pcm.size() + bpf * 4, 0);

  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  platform::mac::ApeCompressor compressor(bpf);
  WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
  ASSERT_EQ(compressor.Start(path.c_str(), &format, -1, 2000, nullptr, -1), APE_OK);
  ASSERT_EQ(compressor.AddData(pcm.data(), int32_t(pcm.size())), APE_OK);
  ASSERT_EQ(compressor.Finish(nullptr, 0, 0), APE_OK);
  ExpectRoundTrip(path, pcm, {}, "mixed frames");

  std::vector<uint8_t> f = testutil::ReadFile(path);
  // A frame's size is the distance between its seek entry and the next one. This works for frames
  // 0 to 2; the last frame has no following entry and is measured to the end of the file instead.
  auto frameSize = [&](int i) { return U32(f, 76 + 4 * (i + 1)) - U32(f, 76 + 4 * i); };
  EXPECT_EQ(frameSize(0), 16u);
  EXPECT_LT(frameSize(2), frameSize(1) * 2 / 3);  // one channel coded instead of two
  // 76 + 12 is the entry of frame 3. The end of the file is the end of that frame only because
  // Finish was given no terminating data.
  EXPECT_EQ(f.size() - U32(f, 76 + 12), 16u);
}

TEST(ApeCompressor, EmptyInputMakesAFileOfNoFrames) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  ASSERT_EQ(testutil::EncodeApe(path, {}, {}, 2000), APE_OK);
  Head h = ReadHead(path);
  EXPECT_EQ(h.frames, 0u);
  EXPECT_EQ(h.finalBlocks, 0u);
  // With no frames the file is just the 76 header bytes and the space reserved for the seek table.
  EXPECT_EQ(testutil::ReadFile(path).size(), 76u + h.seekBytes);
}

// Three extra bytes are less than one 4-byte block. The error tells the caller that they were
// dropped, yet the file is finished and decodes to the 1000 whole blocks.
TEST(ApeCompressor, AnIncompleteLastSampleIsReportedAndTheRestKept) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  std::vector<uint8_t> pcm = testutil::HumPcm(1000, 2);
  std::vector<uint8_t> fed = pcm;
  fed.insert(fed.end(), {1, 2, 3});
  EXPECT_EQ(testutil::EncodeApe(path, fed, {}, 2000), APE_ERROR_PARTIAL_BLOCK);
  ExpectRoundTrip(path, pcm, {}, "whole blocks");
}

TEST(ApeCompressor, StoredWavHeaderAndTerminatingDataAreKept) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  std::vector<uint8_t> pcm = testutil::HumPcm(20000, 2);
  // The header is filler and no real WAV header, so the test also shows that the bytes are stored
  // as given and not parsed.
  const std::vector<uint8_t> wavHeader(44, 0x5A), tail = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  platform::mac::ApeCompressor compressor;
  WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
  ASSERT_EQ(compressor.Start(path.c_str(), &format, -1, 2000, wavHeader.data(), 44), APE_OK);
  ASSERT_EQ(compressor.AddData(pcm.data(), int32_t(pcm.size())), APE_OK);
  // Ten bytes are passed, of which 8 count as the WAV tail. The header field must say 8, while all
  // ten bytes must stand at the end of the file.
  ASSERT_EQ(compressor.Finish(tail.data(), int32_t(tail.size()), 8), APE_OK);

  Head h = ReadHead(path);
  EXPECT_EQ(h.wavHeaderBytes, 44u);
  EXPECT_EQ(h.wavTailBytes, 8u);
  EXPECT_EQ(h.flags, 0);
  std::vector<uint8_t> f = testutil::ReadFile(path);
  EXPECT_TRUE(std::equal(wavHeader.begin(), wavHeader.end(), f.begin() + 76 + h.seekBytes));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), f.end() - 10));
  ExpectRoundTrip(path, pcm, {}, "stored header");
}

// The seek table sits before the audio, so when it outgrows its reserved room the data already
// written has to move and the offsets with it.
TEST(ApeCompressor, MoreFramesThanTheTableHeldMoveUp) {
  // Room reserved for one frame's worth, three and a bit given.
  const uint32_t bpf = 4096;
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  std::vector<uint8_t> pcm = testutil::HumPcm(3 * bpf + 100, 1);
  const std::vector<uint8_t> wavHeader(12, 0x33);
  platform::mac::ApeCompressor compressor(bpf);
  WAVEFORMATEX format = MakePCMFormat(44100, 1, 16);
  // bpf * 2 is the size in bytes of one mono 16-bit frame. The data then holds 3 * 4096 + 100
  // blocks, which need 4 frames and so 4 entries of 4 bytes, the 16 checked below.
  ASSERT_EQ(compressor.Start(path.c_str(), &format, bpf * 2, 1000, wavHeader.data(), 12), APE_OK);
  ASSERT_EQ(compressor.AddData(pcm.data(), int32_t(pcm.size())), APE_OK);
  ASSERT_EQ(compressor.Finish(nullptr, 0, 0), APE_OK);
  Head h = ReadHead(path);
  EXPECT_EQ(h.seekBytes, 16u);
  std::vector<uint8_t> f = testutil::ReadFile(path);
  EXPECT_TRUE(std::equal(wavHeader.begin(), wavHeader.end(), f.begin() + 76 + 16));
  // The offset must count the grown table and the moved WAV header: 76 + 16 + 12 = 104.
  EXPECT_EQ(U32(f, 76), 76u + 16 + 12);
  ExpectRoundTrip(path, pcm, {44100, 1, 16}, "grown table");
}

TEST(ApeCompressor, AWriteFailureKeepsTheWholeFramesWritten) {
  const uint32_t bpf = 4096;
  // Five stereo frames of 16384 bytes each before coding. Noise hardly compresses, so the
  // 40000-byte limit is reached after whole frames have been written but well before the end.
  std::vector<uint8_t> pcm = testutil::NoisePcm(bpf * 4 * 5);
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  // A child with a file size limit, so that the disk seems to fill in the third frame.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the compressor can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40000, 40000};
    // The limit holds for the whole process, which is why it is set in a child and not in the test
    // program itself.
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::mac::ApeCompressor compressor(bpf);
    WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
    const int32_t room = int32_t(pcm.size());  // a small seek table
    // The exit code names the step that went wrong: 1 for Start, 2 for AddData, 3 for Finish, 0
    // when all behaved as expected. Finish has to report the write error again after AddData did.
    int code = compressor.Start(path.c_str(), &format, room, 1000, nullptr, -1) != APE_OK    ? 1
               : compressor.AddData(pcm.data(), int32_t(pcm.size())) != APE_ERROR_WRITE_FILE ? 2
               : compressor.Finish(nullptr, 0, 0) != APE_ERROR_WRITE_FILE                    ? 3
                                                                                             : 0;
    // Leaves without running destructors or exit handlers, so the child neither cleans up the
    // parent's objects nor flushes its copied output buffers. The file stays as Finish left it.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Read only after the child has been waited for, so the file is complete by then.
  Head h = ReadHead(path);
  ASSERT_GE(h.frames, 1u);
  EXPECT_LE(testutil::ReadFile(path).size(), 40000u);
  // Cuts the expected audio to the frames the header claims. The round trip then proves that the
  // frame that failed is not counted and that those before it are intact.
  pcm.resize(size_t(h.frames) * bpf * 4);
  ExpectRoundTrip(path, pcm, {}, "frames before the failure");
}

// Each row spoils one property of an otherwise ordinary format. Start must refuse it before the
// file is created, which the check for the path confirms.
TEST(ApeCompressor, RefusesWhatItCannotWrite) {
  struct Row {
    const char* what;
    uint16_t tag, channels, bits;
    uint32_t rate;
  };
  const Row kRows[] = {{"three channels", 1, 3, 16, 44100},
                       {"12 bits", 1, 2, 12, 44100},
                       {"32 bits", 1, 2, 32, 44100},
                       {"float", 3, 2, 32, 44100},
                       {"rate 0", 1, 2, 16, 0}};
  testutil::TempDir dir;
  for (const Row& r : kRows) {
    WAVEFORMATEX format = MakePCMFormat(r.rate, r.channels, r.bits);
    // Replaces the tag after the format is built; tag 3 is the WAV code for floating-point
    // samples.
    format.wFormatTag = r.tag;
    platform::mac::ApeCompressor compressor;
    std::string path = dir.File("t.ape");
    EXPECT_EQ(compressor.Start(path.c_str(), &format, -1, 2000, nullptr, -1), APE_ERROR_UNSUPPORTED)
        << r.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << r.what;
  }
  WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
  // Two channels of 16 bits take 4 bytes for each block, so 3 contradicts the other fields.
  format.nBlockAlign = 3;
  platform::mac::ApeCompressor misaligned;
  EXPECT_EQ(misaligned.Start(dir.File("t.ape").c_str(), &format, -1, 2000, nullptr, -1),
            APE_ERROR_UNSUPPORTED);
}

// Runs one handle through its whole life by the C calls, with wrong calls placed between the right
// ones. A refused call must leave the state as it was, so the order of the lines matters.
TEST(ApeCompressor, CallsOutOfOrderOrWithBadArgumentsAreRefused) {
  testutil::TempDir dir;
  const std::string path = dir.File("t.ape");
  WAVEFORMATEX format = MakePCMFormat(44100, 2, 16);
  const uint8_t data[4] = {};

  EXPECT_EQ(c_APECompress_Start(nullptr, path.c_str(), &format, -1, 2000, nullptr, -1),
            APE_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(c_APECompress_AddData(nullptr, data, 4), APE_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(c_APECompress_Finish(nullptr, nullptr, 0, 0), APE_ERROR_BAD_ARGUMENT);
  c_APECompress_Destroy(nullptr);

  int32_t error = -1;
  APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(error, APE_OK);
  EXPECT_EQ(c_APECompress_AddData(h, data, 4), APE_ERROR_WRONG_STATE);
  EXPECT_EQ(c_APECompress_Finish(h, nullptr, 0, 0), APE_ERROR_WRONG_STATE);
  EXPECT_EQ(c_APECompress_Start(h, "", &format, -1, 2000, nullptr, -1), APE_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(c_APECompress_Start(h, path.c_str(), nullptr, -1, 2000, nullptr, -1),
            APE_ERROR_BAD_ARGUMENT);
  // A failed start with a WAV header leaves nothing of it to the next start.
  EXPECT_EQ(
      c_APECompress_Start(h, dir.File("no/such/folder.ape").c_str(), &format, -1, 2000, data, 4),
      APE_ERROR_CREATE_FILE);
  // The same handle starts normally after three refused starts, so a failure does not use it up.
  ASSERT_EQ(c_APECompress_Start(h, path.c_str(), &format, -1, 2000, nullptr, -1), APE_OK);
  EXPECT_EQ(c_APECompress_Start(h, path.c_str(), &format, -1, 2000, nullptr, -1),
            APE_ERROR_WRONG_STATE);
  EXPECT_EQ(c_APECompress_AddData(h, nullptr, 4), APE_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(c_APECompress_AddData(h, data, -1), APE_ERROR_BAD_ARGUMENT);
  // Accepted after two bad calls, so those did not end the compression. The four zero bytes are
  // one stereo block.
  EXPECT_EQ(c_APECompress_AddData(h, data, 4), APE_OK);
  EXPECT_EQ(c_APECompress_Finish(h, nullptr, 4, 0), APE_ERROR_BAD_ARGUMENT);
  // The WAV part of the terminating data may not be larger than the data itself, and 5 exceeds 4.
  EXPECT_EQ(c_APECompress_Finish(h, data, 4, 5), APE_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(c_APECompress_Finish(h, nullptr, 0, 0), APE_OK);
  EXPECT_EQ(c_APECompress_Finish(h, nullptr, 0, 0), APE_ERROR_WRONG_STATE);
  EXPECT_EQ(c_APECompress_AddData(h, data, 4), APE_ERROR_WRONG_STATE);
  c_APECompress_Destroy(h);
  // Exactly one block in the file shows that none of the refused AddData calls added anything.
  ExpectRoundTrip(path, std::vector<uint8_t>(4, 0), {}, "one silent block");
  EXPECT_EQ(ReadHead(path).wavHeaderBytes, 0u);
  // Files without a stored WAV header carry flag value 32, while the test that stores one expects
  // 0. Together with the zero length above, this shows that the 4 header bytes of the failed start
  // were forgotten.
  EXPECT_EQ(ReadHead(path).flags, 32);
}

}  // namespace

}  // namespace corvane
