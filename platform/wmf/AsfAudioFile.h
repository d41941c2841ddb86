// One audio stream encoded by an FFmpeg WMA encoder and written as an ASF file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wmf/WMFormat.h"

namespace corvane {

namespace platform::wmf {

struct AsfAttribute {
  std::string name, value;  // UTF-8
};

struct AsfAudioSetup {
  std::string path;
  const char* encoder = nullptr;  // FFmpeg encoder name
  uint32_t bitrate = 0;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  WAVEFORMATEX input{};  // 8- or 16-bit PCM, any rate and 1 or 2 channels
  std::vector<AsfAttribute> attributes;
};

// What an encoder makes of a format: its block size and the codec data of its wave format.
struct AsfCodecFacts {
  uint16_t blockAlign = 0;
  std::vector<uint8_t> codecData;
};

class AsfAudioFile {
 public:
  AsfAudioFile();
  ~AsfAudioFile();
  AsfAudioFile(const AsfAudioFile&) = delete;
  AsfAudioFile& operator=(const AsfAudioFile&) = delete;

  // Opens the encoder once, writing nothing.
  static HRESULT Describe(const char* encoder, uint32_t bitrate, uint32_t sampleRate,
                          uint16_t channels, AsfCodecFacts* facts);

  // Creates (or replaces) the file and writes its header.
  HRESULT Open(const AsfAudioSetup& setup);
  // Takes whole frames of the input PCM.
  HRESULT Write(const uint8_t* pcm, uint32_t bytes);
  // Encodes what is left, completes and closes the file. The file is whole only on S_OK.
  HRESULT Close();
  bool IsOpen() const { return session_ != nullptr; }

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace platform::wmf

}  // namespace corvane
