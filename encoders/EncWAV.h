// The WAV writer: a RIFF/WAVE file whose audio comes out of a conversion stream of the
// compression manager, as PCM of any shape or as any codec format of the catalogue. The tag
// texts go into a LIST/INFO chunk after the audio, so that the header in front of the audio
// keeps its size. A destination that cannot seek (a pipe) gets a header written up front with
// the sizes RIFF readers take for "up to the end", and the INFO chunk before the audio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "encoders/cEncoderTags.h"
#include "encoders/mdlACM.h"
#include "platform/acm/Acm.h"

namespace corvane {

class EncWAV : public cEncoderTags {
 public:
  // Results of Init, Encode and DeInit besides 0.
  static constexpr int32_t kFileNotCreated = 1;
  static constexpr int32_t kCannotConvert = 4;
  static constexpr int32_t kBlockTooLarge = 6;
  static constexpr int32_t kConversionFailed = 8;
  static constexpr int32_t kWriteFailed = 9;    // the file took fewer bytes than were made
  static constexpr int32_t kFileTooLarge = 10;  // RIFF sizes cannot pass 4 GiB

  // Searches `catalogue` for SetFormatACM (the control's own, whose listing filter applies),
  // or a catalogue of its own when none is given.
  explicit EncWAV(std::shared_ptr<mdlACM::Catalogue> catalogue = nullptr);
  ~EncWAV() override;
  EncWAV(const EncWAV&) = delete;
  EncWAV& operator=(const EncWAV&) = delete;

  bool WriteWAVHeader() const { return writeWAVHeader_; }
  void WriteWAVHeader(bool value) { writeWAVHeader_ = value; }
  void SetFormatX(int32_t SampleRate, int16_t Channels, int16_t BitsPerSample);
  // Chooses the catalogue format the texts name (FindACMFormat: whole names before parts of
  // them, the last of those in enumeration order); with no match, the catalogue's earlier
  // find.
  void SetFormatACM(const std::string& TagText, const std::string& FormatText);
  void SetFormat(const void* Format, int32_t Length, const std::string& Label,
                 const std::string& Description);

  double BytesProcessed() const override { return bytesProcessed_; }
  std::string Extension() const override { return "wav"; }
  int32_t DeInit() override;
  int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
               int16_t BitsPerSample, int32_t& BufferSize) override;
  int32_t Encode(const uint8_t* Samples, int32_t ByteCount) override;

  static constexpr int32_t kSourceCapacity = 8388608;

 private:
  // One conversion of the carried source; its output goes to the file.
  int32_t Convert(uint32_t flags);
  int32_t WriteAudio(const uint8_t* data, uint32_t count);
  int32_t FlushAudio();
  int32_t UpdateWAVHeader();
  // The header of a destination that cannot seek, written once before the audio.
  int32_t WriteStreamHeader();
  // The LIST/INFO chunk of the tag texts; empty when every text is empty.
  std::vector<uint8_t> InfoChunk() const;
  void Close();

  std::shared_ptr<mdlACM::Catalogue> catalogue_;
  std::vector<uint8_t> formatBuffer_;
  int32_t formatLength_ = 0;
  uint32_t destinationSize_ = 0;
  // Left unfilled: the capacity is there for the largest block a caller may hand over, and
  // pages never written cost nothing.
  std::unique_ptr<uint8_t[]> sourceBuffer_, destinationBuffer_;
  // Audio not yet written, up to kWriteChunk.
  static constexpr size_t kWriteChunk = 256 * 1024;
  std::vector<uint8_t> pending_;
  bool copies_ = false;  // the run writes its input as it is
  HACMSTREAM stream_ = nullptr;
  ACMSTREAMHEADER streamHeader_{};
  FileHandleRec outputFile_;
  bool writeWAVHeader_ = true;
  double bytesProcessed_ = 0;
  std::string formatLabel_, formatDescription_;
  uint32_t carried_ = 0;      // source bytes the last conversion left, at the buffer's front
  uint64_t fileLength_ = 0;   // bytes the file holds, header included
  uint64_t dataLength_ = 0;   // audio bytes in the data chunk
  int32_t writeFailure_ = 0;  // the first write failure of the run; nothing is written after it
  // The run's own format and header choice: a format chosen while a run is open is for
  // the next one, and the header must describe the audio written and fill its placeholder.
  std::vector<uint8_t> runFormat_;
  bool runWritesHeader_ = false;
  bool seekable_ = true;       // the header is completed at the end, in place
  std::vector<uint8_t> info_;  // the run's INFO chunk, written after the audio
};

}  // namespace corvane
