/*
 * Turns the PCM of one frame into its coded bytes. Add may be called several times as blocks
 * arrive: it unpacks them to integers, predicts, filters and range-codes them into a payload at
 * once. End then picks the frame code from all the samples and puts CRC, code and payload
 * together. Filter and predictor state runs on between Adds and starts afresh with each frame, so
 * the calls must follow the order of the audio.
 */
#include "platform/mac/ApeFrameEncoder.h"

#include <algorithm>

#include "platform/mac/ApeCrc32.h"

namespace corvane {

namespace platform::mac {

namespace {

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The decoder reads at least this many bytes past the CRC word and past the flags word.
constexpr size_t kMinimumTail = 6;

}  // namespace

ApeFrameEncoder::ApeFrameEncoder(const LevelRow& level, uint16_t channels, uint16_t bitsPerSample)
    : channels_(channels),
      bytesPerSample_(bitsPerSample / 8),
      predictor_(level.wideStereoSums) {
  for (auto& chain : stages_)
    for (int i = 0; i < level.stageCount; ++i)
      chain.emplace_back(level.stages[i].order, level.stages[i].fracBits);
}

// Samples are kept from the frame's start, with the new ones placed at `at`: a switch to stereo
// codes them again, and FrameCode looks at the whole frame.
void ApeFrameEncoder::Unpack(const uint8_t* pcm, uint32_t blocks, uint32_t at) {
  for (uint16_t ch = 0; ch < channels_; ++ch) samples_[ch].resize(at + blocks);
  const size_t step = size_t(bytesPerSample_) * channels_;
  for (uint16_t ch = 0; ch < channels_; ++ch) {
    const uint8_t* p = pcm + size_t(ch) * bytesPerSample_;
    int32_t* out = samples_[ch].data() + at;
    switch (bytesPerSample_) {
      case 1:  // unsigned bytes around 128
        for (uint32_t i = 0; i < blocks; ++i, p += step) out[i] = int32_t(p[0]) - 128;
        break;
      case 2:
        for (uint32_t i = 0; i < blocks; ++i, p += step) out[i] = int16_t(p[0] | (p[1] << 8));
        break;
      default:
        // The three bytes go to the top of the word and the shift back down extends the sign: FF
        // FF FF gives 0xFFFFFF00, then -1.
        for (uint32_t i = 0; i < blocks; ++i, p += step)
          out[i] = int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
        break;
    }
  }
}

// Silence is tested before equality, because two silent channels are also equal.
uint32_t ApeFrameEncoder::FrameCode(uint32_t blocks) const {
  auto silent = [&](const std::vector<int32_t>& s) {
    return std::all_of(s.begin(), s.begin() + blocks, [](int32_t v) { return v == 0; });
  };
  if (channels_ == 1) return silent(samples_[0]) ? kFrameMonoSilence : 0;
  if (silent(samples_[0]) && silent(samples_[1])) return kFrameStereoSilence;
  if (std::equal(samples_[0].begin(), samples_[0].begin() + blocks, samples_[1].begin()))
    return kFramePseudoStereo;
  return 0;
}

void ApeFrameEncoder::Reset() {
  predictor_.Reset();
  for (auto& chain : stages_)
    for (ApeNNFilter& f : chain) f.Reset();
  for (ApeResidualCoder& r : residual_) r.Reset();
}

int32_t ApeFrameEncoder::Filter(int channel, int32_t value) {
  auto& chain = stages_[channel];
  // The level lists its stages in decoding order, so encoding runs them backwards.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) value = it->Compress(value);
  return value;
}

bool ApeFrameEncoder::CompressStereo(uint32_t from, uint32_t to, ApeRangeEncoder& coder) {
  const int32_t* left = samples_[0].data();
  const int32_t* right = samples_[1].data();
  for (uint32_t i = from; i < to; ++i) {
    // The halving truncates towards zero, and undoing it must do the same: left 5, right 2 give y
    // = -3 and x = 5 - 1 = 4; back, left = 4 + 1 = 5 and right = 5 - 3 = 2.
    int32_t y = right[i] - left[i];
    int32_t x = left[i] + y / 2;
    int32_t dy, dx;
    if (!predictor_.CompressStereo(0, y, dy) || !predictor_.CompressStereo(1, x, dx)) return false;
    int32_t ry = Filter(0, dy), rx = Filter(1, dx);
    // Both residuals are checked before either is coded.
    if (ry == INT32_MIN || rx == INT32_MIN) return false;
    residual_[0].Encode(coder, ry);
    residual_[1].Encode(coder, rx);
  }
  return true;
}

bool ApeFrameEncoder::CompressMono(uint32_t from, uint32_t to, ApeRangeEncoder& coder) {
  const int32_t* s = samples_[0].data();
  for (uint32_t i = from; i < to; ++i) {
    int32_t d;
    if (!predictor_.CompressMono(s[i], d)) return false;
    int32_t r = Filter(0, d);
    if (r == INT32_MIN) return false;
    residual_[0].Encode(coder, r);
  }
  return true;
}

bool ApeFrameEncoder::Encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& frame) {
  return Add(pcm, blocks) && End(pcm, blocks, frame);
}

// Drops what the frame has coded so far; the new coder writes to the emptied payload.
void ApeFrameEncoder::Restart() {
  Reset();
  payload_.clear();
  coder_ = std::make_unique<ApeRangeEncoder>(payload_);
}

// Two channels are coded as one while they are equal. The first chunk with a difference restarts
// the coding as stereo from block 0: after 1000 equal blocks, a differing chunk of 500 codes all
// 1500 again.
bool ApeFrameEncoder::Add(const uint8_t* pcm, uint32_t blocks) {
  if (added_ == 0) {
    Restart();
    stereo_ = false;
    monoFailed_ = false;
  }
  const uint32_t from = added_;
  Unpack(pcm, blocks, from);
  added_ += blocks;
  if (channels_ == 1) return CompressMono(from, added_, *coder_);
  if (!stereo_) {
    if (std::equal(samples_[0].begin() + from, samples_[0].begin() + added_,
                   samples_[1].begin() + from)) {
      // Only noted, not returned: a later difference discards the mono coding, and a silent frame
      // does not use it.
      monoFailed_ = monoFailed_ || !CompressMono(from, added_, *coder_);
      return true;
    }
    stereo_ = true;
    Restart();
    return CompressStereo(0, added_, *coder_);
  }
  return CompressStereo(from, added_, *coder_);
}

// `pcm` and `blocks` must cover the whole frame as added, not just the last chunk, since the CRC
// runs over all of it.
bool ApeFrameEncoder::End(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& frame) {
  added_ = 0;
  const uint32_t code = FrameCode(blocks);
  if (code == kFramePseudoStereo && monoFailed_) return false;
  // The shift leaves 31 bits, freeing the top one to announce a code word.
  const uint32_t crc = Crc32(pcm, size_t(blocks) * bytesPerSample_ * channels_) >> 1;

  stream_.clear();
  PutBE32(stream_, code ? crc | 0x80000000u : crc);
  if (code) PutBE32(stream_, code);
  const size_t head = stream_.size();
  // A silent frame carries no residuals; every other one the residuals its code calls for,
  // which are the ones coded while it was added.
  if (code == 0 || code == kFramePseudoStereo) {
    // Must come before the copy, so that the payload is complete.
    coder_->Finish();
    stream_.insert(stream_.end(), payload_.begin(), payload_.end());
  }
  coder_.reset();

  if (stream_.size() < head + kMinimumTail) stream_.resize(head + kMinimumTail, 0);
  // Whole words are needed for the swap below: a 4-byte head with 3 payload bytes is padded to 10,
  // then to 12.
  stream_.resize((stream_.size() + 3) & ~size_t(3), 0);
  // The decoder reads the frame as big-endian words stored little-endian.
  const size_t at = frame.size();
  frame.resize(at + stream_.size());
  for (size_t i = 0; i < stream_.size(); i += 4)
    for (int j = 0; j < 4; ++j) frame[at + i + j] = stream_[i + 3 - j];
  return true;
}

}  // namespace platform::mac

}  // namespace corvane
