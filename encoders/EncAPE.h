// The Monkey's Audio encoder: PCM through the compression library into a .ape file, then an
// APE tag (version 1000) with seven of the tag texts, and the ISRC when there is one,
// appended by the encoder itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "encoders/cEncoderTags.h"
#include "platform/mac/MACDll.h"

namespace corvane {

class EncAPE : public cEncoderTags {
 public:
  EncAPE() = default;
  // An open run is completed (file finished and tagged) as the object goes.
  ~EncAPE() override;
  EncAPE(const EncAPE&) = delete;
  EncAPE& operator=(const EncAPE&) = delete;

  // Passed to the library as it stands: 1000 to 5000; the library takes others as 2000.
  int32_t CompressionLevel() const { return CompressionLevel_; }
  void CompressionLevel(int32_t level) { CompressionLevel_ = level; }

  double BytesProcessed() const override { return BytesProcessed_; }
  std::string Extension() const override { return "ape"; }

  // 0, or 4 when the arguments are invalid or the library refuses the file or format. A run
  // still open is completed first, and its tag can fail as in DeInit.
  int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
               int16_t BitsPerSample, int32_t& BufferSize) override;
  // 0; 3 for more than 8192 bytes (nothing taken); 4 when the library refuses the data.
  int32_t Encode(const uint8_t* Samples, int32_t ByteCount) override;
  // Finishes the file and appends the tag; 0, or 4 when the library could not finish the
  // file (the tag is appended all the same). Throws corvane::Error when the tag cannot be
  // written.
  int32_t DeInit() override;

  static constexpr int32_t kBlockBytes = 8192;
  static constexpr int32_t kTagFileError = 75;  // number of the error a failed tag write throws

 private:
  using TagItems = std::vector<std::pair<std::string, std::string>>;  // key, text
  static void WriteAPETag(const std::string& file, const TagItems& items);
  // The size of the destination file now; -1 when it cannot be told.
  double FileSizeOnDisk();

  double BytesProcessed_ = 0;
  APE_COMPRESS_HANDLE compressor_ = nullptr;
  int32_t CompressionLevel_ = 0;
  std::string destination_;
  FileHandleRec sizeProbe_;  // the destination, open for reading while the run lasts
  // Whether the library took the file: a compressor that never started wrote nothing to tag.
  bool started_ = false;
};

}  // namespace corvane
