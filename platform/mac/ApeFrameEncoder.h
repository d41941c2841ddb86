// Turns the PCM of one frame into the frame's bytes as they stand in the file: CRC word,
// frame flags, range-coded residuals, padded and stored in the format's swapped words.
// All state restarts with every frame, so frames decode on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mac/ApeFormat.h"
#include "platform/mac/ApeNNFilter.h"
#include "platform/mac/ApePredictor.h"
#include "platform/mac/ApeRangeEncoder.h"
#include "platform/mac/ApeResidualCoder.h"

namespace corvane {

namespace platform::mac {

class ApeFrameEncoder {
 public:
  ApeFrameEncoder(const LevelRow& level, uint16_t channels, uint16_t bitsPerSample);

  // Appends the frame made from `blocks` blocks of interleaved little-endian PCM to
  // `frame`. False when the signal drives the predictor beyond what the format can carry.
  bool Encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& frame);

  // The same frame, coded as its PCM arrives, so that no call has to code a whole frame at
  // once (a long frame takes the best part of a second at the top level): Add gives the
  // frame's blocks in order, End all of them again and appends the frame.
  bool Add(const uint8_t* pcm, uint32_t blocks);
  bool End(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& frame);

 private:
  void Unpack(const uint8_t* pcm, uint32_t blocks, uint32_t at);
  uint32_t FrameCode(uint32_t blocks) const;
  bool CompressStereo(uint32_t from, uint32_t to, ApeRangeEncoder& coder);
  bool CompressMono(uint32_t from, uint32_t to, ApeRangeEncoder& coder);
  // Starts the coded residuals afresh from the frame's first block.
  void Restart();
  int32_t Filter(int channel, int32_t value);
  void Reset();

  uint16_t channels_;
  uint16_t bytesPerSample_;
  ApePredictor predictor_;
  std::vector<ApeNNFilter> stages_[2];  // decoding order; the encoder runs them backwards
  ApeResidualCoder residual_[2];
  std::vector<int32_t> samples_[2];
  std::vector<uint8_t> stream_;  // the frame in reading order, before the word swap

  // The frame being added. Equal channels are coded as one (as a frame of equal channels
  // is) until they differ; then the frame is coded again in stereo from its start.
  uint32_t added_ = 0;
  bool stereo_ = false;
  bool monoFailed_ = false;  // the single-channel coding overflowed: fatal only if it stays
  std::vector<uint8_t> payload_;
  std::unique_ptr<ApeRangeEncoder> coder_;
};

}  // namespace platform::mac

}  // namespace corvane
