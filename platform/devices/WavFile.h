// The headers of a RIFF WAVE file: its sample format and where its sample data lies.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

namespace platform {

class WavFile {
 public:
  // Reads the headers of `path`. Throws std::runtime_error saying what is wrong with the
  // file (the caller adds the file's name).
  static WavFile Read(const std::string& path);

  uint16_t FormatTag() const { return formatTag_; }
  uint16_t Channels() const { return channels_; }
  uint32_t SampleRate() const { return sampleRate_; }
  uint16_t BitsPerSample() const { return bitsPerSample_; }
  // Where the data chunk's bytes start, and how many of them the file really holds.
  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t DataBytes() const { return dataBytes_; }

  // 44.1 kHz, 16-bit, stereo PCM: the only form a CD carries.
  bool IsCdAudio() const;
  // "22050 Hz, 1 channel, 16-bit PCM".
  std::string Describe() const;

 private:
  uint16_t formatTag_ = 0;
  uint16_t channels_ = 0;
  uint32_t sampleRate_ = 0;
  uint16_t blockAlign_ = 0;
  uint16_t bitsPerSample_ = 0;
  uint64_t dataOffset_ = 0;
  uint64_t dataBytes_ = 0;
};

}  // namespace platform

}  // namespace corvane
