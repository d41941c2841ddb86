/*
 * Checks the converter that turns a source's PCM into blocks of a requested size. It pulls
 * half-second chunks from the source, converts them, shows 16-bit output to an optional observer
 * and cuts the result into blocks. InitConversion has to come before GetSamples, and
 * CloseConverter ends the conversion so that the object can be used again. A failed source read
 * shows in SourceEndCode, whereas a failed conversion makes GetSamples answer false and sets
 * ConversionFailure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "fixtures/FakeCDAccess.h"
#include "platform/acm/AcmRegistry.h"
#include "source/DecAudioCD.h"
#include "source/cPCM.h"

namespace corvane {

using testutil::FakeCDAccess;
using Bytes = std::vector<uint8_t>;

namespace {

// A source of any PCM shape over bytes in memory; it may fail after a number of bytes.
class MemoryStream : public cSoundSTRM, public cSoundInf {
 public:
  MemoryStream(Bytes bytes, WAVEFORMATEX format, bool force16 = false)
      : bytes_(std::move(bytes)), format_(format), force16_(force16) {}

  size_t failAt = SIZE_MAX;  // Read answers STRM_READ_ERROR from this byte on
  int reads = 0;

  cSoundInf& info() override { return *this; }
  std::vector<std::string> Extensions() const override { return {}; }
  bool EndOfStream() const override { return at_ >= bytes_.size(); }
  bool Seekable() const override { return false; }
  const WAVEFORMATEX* WFXPointer() const override { return &format_; }
  int32_t OpenSource(int32_t) override { return STRM_OK; }
  int32_t CloseSource() override { return STRM_OK; }
  // cBytesRead goes in as well as out: new bytes are placed after those already counted, and the
  // count grows by what was added.
  int32_t Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) override {
    ++reads;
    size_t end = std::min(bytes_.size(), failAt);
    // The inner min keeps the unsigned difference from wrapping if at_ is already past end. With
    // failAt at 200000 and chunks of 88200, the reads deliver 88200, 88200 and 23600 bytes.
    size_t n = std::min(size_t(cBytes - cBytesRead), end - std::min(end, at_));
    std::memcpy(static_cast<uint8_t*>(pBuffer) + cBytesRead, bytes_.data() + at_, n);
    at_ += n;
    cBytesRead += int32_t(n);
    // A full buffer is STRM_OK even when it takes the last byte. The end or the failure is then
    // reported by the next Read, which delivers nothing.
    if (cBytesRead == cBytes) return STRM_OK;
    return at_ >= failAt ? STRM_READ_ERROR : STRM_END;
  }
  int32_t SeekTo(int32_t, int32_t) override { return STRM_BAD_SEEK; }
  const StrmTags* Tags() const override { return nullptr; }
  bool Force16Bit() const override { return force16_; }
  int32_t SampleRate() const override { return int32_t(format_.nSamplesPerSec); }
  int16_t channels() const override { return int16_t(format_.nChannels); }
  int16_t bitspersample() const override { return int16_t(format_.wBitsPerSample); }
  int32_t Bitrate() const override { return int32_t(format_.nAvgBytesPerSec * 8); }
  int32_t position() const override { return 0; }
  int32_t Duration() const override { return 0; }

 private:
  Bytes bytes_;
  WAVEFORMATEX format_;
  bool force16_;
  size_t at_ = 0;
};

struct Observer : corvane::cCallback {
  int calls = 0;
  int32_t bytes = 0;
  int16_t channels = 0;
  bool invert = false;
  // datalength counts bytes, so half of it is the number of samples. Changes are made in place and
  // reach the output.
  void Samples(std::span<int16_t> samples, int32_t datalength, int16_t ch) override {
    ++calls;
    bytes += datalength;
    channels = ch;
    if (invert)
      for (size_t i = 0; i < size_t(datalength) / 2; ++i) samples[i] = int16_t(~samples[i]);
  }
};

// Every block the converter hands out, as the rip job asks for them.
struct Drained {
  Bytes bytes;
  std::vector<int32_t> counts;
  // Turns false when a block is shorter than asked for although the stream has not ended.
  bool endOnlyAtLast = true;
};

Drained Drain(cPCM& pcm, int32_t block) {
  Drained d;
  Bytes buffer(static_cast<size_t>(block), 0);
  for (;;) {
    // Starting at -1 exposes a call that leaves the count unset.
    int32_t n = -1;
    EXPECT_TRUE(pcm.GetSamples(buffer.data(), block, n));
    d.bytes.insert(d.bytes.end(), buffer.begin(), buffer.begin() + n);
    d.counts.push_back(n);
    // The end is tested before the length, because the last block may be short or even empty.
    if (pcm.EndOfStream()) break;
    if (n < block) d.endOnlyAtLast = false;
    // Stops a converter that never reports its end, so the test fails instead of hanging.
    if (d.counts.size() > 100000) {
      ADD_FAILURE() << "the stream never ends";
      break;
    }
  }
  return d;
}

}  // namespace

TEST(cPCM, HandsOutTheCdTrackUnchangedInAnyBlockSize) {
  struct Row {
    int32_t sectors, block;
  };
  // 75 sectors are two chunks exactly: the last Read delivers nothing.
  for (Row r : {Row{1001, 8000}, Row{75, 8000}, Row{75, 88200}, Row{1, 8192}, Row{330, 20000},
                Row{64, 16384}}) {
    SCOPED_TRACE("sectors " + std::to_string(r.sectors) + " block " + std::to_string(r.block));
    auto state = std::make_shared<FakeCDAccess::State>();
    state->trackLengths = {r.sectors};
    DecAudioCD cd({{[state] { return FakeCDAccess::Make(state); }}});
    ASSERT_TRUE(cd.SelectDevice(0));
    ASSERT_EQ(cd.OpenSource(1), STRM_OK);
    cPCM pcm;
    Observer observer;
    ASSERT_TRUE(pcm.InitConversion(cd, &observer, false));
    EXPECT_EQ(pcm.OutputSamplerate(), 44100);
    EXPECT_EQ(pcm.OutputChannels(), 2);
    EXPECT_EQ(pcm.OutputBitsPerSample(), 16);
    Drained d = Drain(pcm, r.block);
    Bytes expected = FakeCDAccess::Sectors(0, r.sectors);
    EXPECT_EQ(d.bytes.size(), expected.size());
    EXPECT_TRUE(d.bytes == expected);
    EXPECT_TRUE(d.endOnlyAtLast) << "a short block before the end";
    // The last block holds the remainder: 1001 sectors are 2354352 bytes, which is 294 blocks of
    // 8000 and 2352 over. With 75 sectors and blocks of 88200 nothing is over, so the last block
    // is empty.
    EXPECT_EQ(size_t(d.counts.back()), expected.size() % size_t(r.block));
    EXPECT_EQ(observer.bytes, int32_t(expected.size()));
    EXPECT_EQ(observer.channels, 2);
    EXPECT_EQ(pcm.SourceEndCode(), STRM_END);
  }
}

TEST(cPCM, TheObserverMayChangeTheSamples) {
  Bytes pcm16(40000);
  for (size_t i = 0; i < pcm16.size(); ++i) pcm16[i] = uint8_t(i * 7);
  MemoryStream stream(pcm16, MakePCMFormat(44100, 2, 16));
  cPCM pcm;
  Observer observer;
  observer.invert = true;
  ASSERT_TRUE(pcm.InitConversion(stream, &observer, false));
  Drained d = Drain(pcm, 8000);
  ASSERT_EQ(d.bytes.size(), pcm16.size());
  // Inverting a 16-bit sample inverts both of its bytes, so the result can be compared byte by
  // byte.
  for (size_t i = 0; i < pcm16.size(); ++i) ASSERT_EQ(d.bytes[i], uint8_t(~pcm16[i])) << i;
}

// Output keeps 8 bits unless the argument or the source asks for 16, and either one is enough.
// Wider sources come down to 16 bits without being forced.
TEST(cPCM, WidthFollowsTheSourceUnlessSixteenBitsAreForced) {
  struct Row {
    uint32_t rate;
    uint16_t channels, bits;
    bool forceArgument, forceSource;
    uint16_t width;
  };
  for (Row r : {Row{22050, 1, 8, false, false, 8},  // an odd chunk size: 11,025 bytes
                Row{22050, 1, 8, true, false, 16}, Row{22050, 1, 8, false, true, 16},
                Row{48000, 2, 24, false, false, 16}, Row{11025, 2, 32, false, false, 16}}) {
    SCOPED_TRACE(std::to_string(r.bits) + " bits, force " + std::to_string(r.forceArgument) +
                 std::to_string(r.forceSource));
    WAVEFORMATEX format = MakePCMFormat(r.rate, r.channels, r.bits);
    // 1.3 s are two full half-second chunks and a partial third, so the seams between chunks and a
    // short last chunk are both covered.
    size_t frames = r.rate * 13 / 10;  // 1.3 s
    Bytes bytes(frames * format.nBlockAlign);
    // i * 13 alone repeats every 256 bytes. The slow second term breaks that, so data displaced by
    // such a distance does not go unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 251);
    MemoryStream stream(bytes, format, r.forceSource);
    cPCM pcm;
    Observer observer;
    ASSERT_TRUE(pcm.InitConversion(stream, &observer, r.forceArgument));
    EXPECT_EQ(pcm.OutputBitsPerSample(), r.width);
    EXPECT_EQ(pcm.OutputSamplerate(), int32_t(r.rate));
    EXPECT_EQ(pcm.OutputChannels(), r.channels);
    Drained d = Drain(pcm, 4096);
    EXPECT_EQ(d.bytes.size(), frames * r.channels * r.width / 8);
    if (r.width == r.bits) {
      EXPECT_TRUE(d.bytes == bytes) << "same width passes unchanged";
    }
    if (r.width == 16 && r.bits == 8) {
      // 8-bit PCM is unsigned with silence at 0x80, while 16-bit PCM is signed around 0. Flipping
      // the top bit converts one to the other: 0x80 becomes 0x00 and 0xFF becomes 0x7F in the high
      // byte.
      for (size_t i = 0; i < frames * r.channels; i += 997)
        EXPECT_EQ(d.bytes[2 * i + 1], uint8_t(bytes[i] ^ 0x80)) << "8-bit sample " << i;
    }
    if (r.bits > 16) {
      for (size_t i = 0; i < frames * r.channels; i += 997) {
        // The top 16 bits of the wider sample, give or take rounding.
        size_t top = i * r.bits / 8 + r.bits / 8 - 2;
        // Samples are little-endian, so the top bytes come last. For 24-bit sample 1, in bytes 3
        // to 5, top is 3 + 3 - 2 = 4. The cast to int16_t restores the sign.
        int expected = int16_t(bytes[top] | bytes[top + 1] << 8);
        int got = int16_t(d.bytes[2 * i] | d.bytes[2 * i + 1] << 8);
        EXPECT_LE(std::abs(got - expected), 1) << "sample " << i;
      }
    }
    // The observer takes 16-bit samples, so it is not called when the output stays at 8 bits.
    EXPECT_EQ(observer.calls > 0, r.width >= 16);
    if (r.width >= 16) {
      EXPECT_EQ(size_t(observer.bytes), d.bytes.size());
    }
  }
}

TEST(cPCM, AFailedReadEndsTheStreamAfterWhatArrived) {
  Bytes bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3 + i / 509);
  MemoryStream stream(bytes, MakePCMFormat(44100, 2, 16));
  stream.failAt = 200000;
  cPCM pcm;
  ASSERT_TRUE(pcm.InitConversion(stream, nullptr, false));
  Drained d = Drain(pcm, 8000);
  EXPECT_TRUE(d.bytes == Bytes(bytes.begin(), bytes.begin() + 200000));
  // The failure is found here and not in the answers of GetSamples, which stay true, as Drain
  // checks.
  EXPECT_EQ(pcm.SourceEndCode(), STRM_READ_ERROR);
  int reads = stream.reads;
  int32_t n = -1;
  Bytes buffer(8000);
  EXPECT_TRUE(pcm.GetSamples(buffer.data(), 8000, n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(stream.reads, reads) << "a source that ended is not read again";
}

TEST(cPCM, AChunkTheManagerRefusesEndsTheStreamWithTheFailure) {
  Bytes bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 311);
  MemoryStream stream(bytes, MakePCMFormat(44100, 2, 16));
  cPCM pcm;
  ASSERT_TRUE(pcm.InitConversion(stream, nullptr, false));
  platform::acm::AcmRegistry::FailConversionsAfter(1);  // the second half second
  Bytes buffer(8000), got;
  int32_t n = 0;
  bool answer = true;
  while (answer && !pcm.EndOfStream()) {
    // The bytes are appended before the answer is looked at, so what a failing call still hands
    // out counts too. The good chunk of 88200 bytes is 11 blocks of 8000 and 200 over.
    answer = pcm.GetSamples(buffer.data(), 8000, n);
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  // The setting belongs to the registry and not to this converter, so it is taken back before the
  // checks and cannot reach later tests.
  platform::acm::AcmRegistry::FailConversionsAfter(-1);
  // What came before the refused chunk, then no more: no hole is handed on as audio.
  EXPECT_FALSE(answer);
  EXPECT_NE(pcm.ConversionFailure(), 0);
  EXPECT_TRUE(pcm.EndOfStream());
  EXPECT_TRUE(got == Bytes(bytes.begin(), bytes.begin() + 88200)) << got.size();
  // The failure persists: later calls answer false with no bytes until the converter is closed,
  // which clears it.
  EXPECT_FALSE(pcm.GetSamples(buffer.data(), 8000, n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(pcm.CloseConverter());
  EXPECT_EQ(pcm.ConversionFailure(), 0);
}

TEST(cPCM, NothingIsReadBeforeInitOrAfterClose) {
  MemoryStream stream(Bytes(100000, 1), MakePCMFormat(44100, 2, 16));
  cPCM pcm;
  Bytes buffer(8000);
  int32_t n = 0;
  // Before the first InitConversion the answer is false; after CloseConverter it is true with zero
  // bytes.
  EXPECT_FALSE(pcm.GetSamples(buffer.data(), 8000, n));
  EXPECT_EQ(stream.reads, 0);
  ASSERT_TRUE(pcm.InitConversion(stream, nullptr, false));
  ASSERT_TRUE(pcm.GetSamples(buffer.data(), 8000, n));
  EXPECT_EQ(n, 8000);
  EXPECT_TRUE(pcm.CloseConverter());
  int reads = stream.reads;
  n = -1;
  EXPECT_TRUE(pcm.GetSamples(buffer.data(), 8000, n));  // must not spin on a closed conversion
  EXPECT_EQ(n, 0);
  EXPECT_EQ(stream.reads, reads);
  // A new conversion starts from empty buffers.
  MemoryStream second(Bytes(20000, 9), MakePCMFormat(44100, 2, 16));
  // The first conversion was closed with most of its first chunk not handed out. Its bytes are 1
  // and these are 9, so any leftover would show.
  ASSERT_TRUE(pcm.InitConversion(second, nullptr, false));
  Drained d = Drain(pcm, 8000);
  EXPECT_TRUE(d.bytes == Bytes(20000, 9));
}

}  // namespace corvane
