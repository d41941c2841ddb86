// Windows Media Audio files through the platform's media format runtime: the runtime's
// codecs and formats for the host to choose from, and one writer per encoding run that
// takes each PCM block as a sample and writes the tags as attributes.
#pragma once

#include <string>

#include "cdrom/mdlHandles.h"
#include "encoders/cEncoderTags.h"
#include "platform/WaveFormat.h"
#include "platform/wmf/WMRef.h"

namespace corvane {

class EncWMA : public cEncoderTags {
 public:
  // Result codes of Init, Encode and DeInit.
  static constexpr int32_t WMA_OK = 0;
  static constexpr int32_t WMA_NOT_SET_UP = 4;  // no writer, or no sample from it
  static constexpr int32_t WMA_REFUSED = 5;     // the writer refused a sample or the file's end
  static constexpr int32_t WMA_BLOCK_SIZE = 8192;

  EncWMA();
  ~EncWMA() override;
  EncWMA(const EncWMA&) = delete;
  EncWMA& operator=(const EncWMA&) = delete;

  // The size of the output file as the last Encode found it.
  double BytesProcessed() const override { return BytesProcessed_; }
  std::string Extension() const override { return "wma"; }
  int32_t DeInit() override;
  // Without a chosen codec and format, the first codec's format nearest to 128 kbps,
  // 44.1 kHz stereo is taken. A run still open is completed first.
  int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
               int16_t BitsPerSample, int32_t& BufferSize) override;
  int32_t Encode(const uint8_t* Samples, int32_t ByteCount) override;

  // The runtime's audio codecs; 0 when it does not answer.
  int32_t CodecsCount();
  // Throws corvane::Error (invalid argument) for an index the runtime rejects.
  std::string codecname(int32_t Index);
  int32_t CodecFormatCount(int32_t Codec);
  // Throws corvane::Error (invalid argument) for indexes the runtime rejects.
  std::string CodecFormatName(int32_t Codec, int32_t Format);
  // Stores the pair for the next Init when both lie in the lists; otherwise keeps the
  // previous choice and answers false.
  bool SelectFormat(int32_t Codec, int32_t Format);

 private:
  bool DefaultFormat(int32_t& Codec, int32_t& Format);
  int32_t OpenWriter(int32_t Codec, int32_t Format, const std::string& FileName, int32_t SampleRate,
                     int16_t Channels, int16_t BitsPerSample);
  bool MatchesSource(const WM_MEDIA_TYPE& Type) const;
  void WriteAttributes();
  void ReleaseRun();

  WMRef<IWMProfileManager> profileManager_;
  WMRef<IWMCodecInfo2> codecInfo_;
  WMRef<IWMWriter> writer_;
  WMRef<IWMStreamConfig> streamConfig_;
  WMRef<IWMProfile> profile_;
  int32_t codecIndex_ = -1;
  int32_t formatIndex_ = -1;
  WAVEFORMATEX sourceFormat_{};  // channels, rate, bytes per second, block alignment, bits
  double sampleTime_ = 0;        // 100-nanosecond units
  std::string outputPath_;
  FileHandleRec sizeProbe_;   // the output file, open for reading while the run lasts
  bool sizeUnknown_ = false;  // the output has no length to ask for
  double BytesProcessed_ = 0;
};

}  // namespace corvane
