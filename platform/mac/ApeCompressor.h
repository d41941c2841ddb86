// A Monkey's Audio file being written: collects PCM into frames, writes each frame as it
// fills, and at the end writes the header and seek table that need the final length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"
#include "platform/mac/ApeFormat.h"
#include "platform/mac/ApeFrameEncoder.h"

namespace corvane {

namespace platform::mac {

class ApeCompressor {
 public:
  // `blocksPerFrame` 0 takes the level's usual frame length.
  explicit ApeCompressor(uint32_t blocksPerFrame = 0) : blocksPerFrameWanted_(blocksPerFrame) {}
  ~ApeCompressor();
  ApeCompressor(const ApeCompressor&) = delete;
  ApeCompressor& operator=(const ApeCompressor&) = delete;

  // Results as in MACDll.h.
  int32_t Start(const char* path, const WAVEFORMATEX* format, int32_t maxAudioBytes, int32_t level,
                const void* header, int32_t headerBytes);
  int32_t AddData(const uint8_t* data, int32_t bytes);
  int32_t Finish(const uint8_t* tail, int32_t tailBytes, int32_t wavTailBytes);

 private:
  enum class State { Fresh, Started, Finished };

  int32_t EncodePending(uint32_t blocks);
  int32_t WriteAt(uint64_t offset, const uint8_t* data, size_t size);
  int32_t MoveData(uint64_t from, uint64_t to, uint64_t size);
  int32_t WriteHead(uint32_t finalFrameBlocks, uint32_t wavTailBytes);
  void Close();

  uint32_t blocksPerFrameWanted_;
  State state_ = State::Fresh;
  int32_t failure_ = 0;  // the first write or encoding failure; later data is refused
  int fd_ = -1;
  std::string path_;  // of the open file, to say which one failed

  const LevelRow* level_ = nullptr;
  WAVEFORMATEX format_{};
  uint32_t blocksPerFrame_ = 0;
  uint32_t frameBytes_ = 0;  // PCM bytes of a whole frame
  std::unique_ptr<ApeFrameEncoder> encoder_;

  uint32_t seekEntries_ = 0;  // room reserved in the file for frame offsets
  std::vector<uint8_t> wavHeader_;
  bool storesWavHeader_ = false;
  std::vector<uint64_t> frameOffsets_;
  uint64_t frameDataBytes_ = 0;
  uint64_t end_ = 0;  // where the next frame goes
  uint32_t lastFrameBlocks_ = 0;

  std::vector<uint8_t> pending_;  // PCM of the frame being gathered
  uint32_t added_ = 0;            // its blocks the frame encoder has been given
  std::vector<uint8_t> frame_;
};

}  // namespace platform::mac

}  // namespace corvane
