// The Ogg Vorbis encoder: libvorbis analyses, libvorbisenc sets the encoder up, libogg frames
// the pages. The libraries are loaded by name when the encoder is made and every function is
// called by name through them, so a machine without them still runs the other formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cdrom/mdlHandles.h"
#include "encoders/cDLL.h"
#include "encoders/cEncoderTags.h"

namespace corvane {

class EncOGG : public cEncoderTags {
 public:
  // Result codes of Init, Encode and DeInit.
  static constexpr int32_t kOK = 0;
  static constexpr int32_t kNotOpen = 2;       // Encode without an open run
  static constexpr int32_t kEmptyBlock = 3;    // Encode of 0 bytes; nothing changes
  static constexpr int32_t kInitFailed = 4;    // any failure of Init
  static constexpr int32_t kBadBlock = 6;      // more than BufferSize bytes, or not whole frames
  static constexpr int32_t kNoBuffer = 7;      // the library handed out no input buffer
  static constexpr int32_t kCodecFailed = 8;   // the analysis or bitrate management failed
  static constexpr int32_t kWriteFailed = 11;  // a page could not be written whole
  // Bytes one Encode takes at most.
  static constexpr int32_t kBufferSize = 16384;
  // Frames handed to the analysis at a time.
  static constexpr int32_t kAnalysisFrames = 1024;

  EncOGG();
  ~EncOGG() override;
  EncOGG(const EncOGG&) = delete;
  EncOGG& operator=(const EncOGG&) = delete;

  // 1 = quality mode (variable bitrate), 0 = bitrate mode; any other value fails Init.
  int32_t EncoderMode() const { return EncoderMode_; }
  void EncoderMode(int32_t value) { EncoderMode_ = value; }
  // Bits per second for bitrate mode; -1 leaves a limit unset.
  int32_t BitrateMaximal() const { return BitrateMaximal_; }
  void BitrateMaximal(int32_t value) { BitrateMaximal_ = value; }
  int32_t BitrateMinimal() const { return BitrateMinimal_; }
  void BitrateMinimal(int32_t value) { BitrateMinimal_ = value; }
  int32_t BitrateNominal() const { return BitrateNominal_; }
  void BitrateNominal(int32_t value) { BitrateNominal_ = value; }
  // Quality for quality mode, 0.0 to 1.0; a value outside is ignored.
  float Quality() const { return Quality_; }
  void Quality(float value);

  // The nominal bitrates in kbit/s that bitrate mode can code at this rate and channel
  // count, as libvorbis answers: every one from `lowest` to `highest`. False (both 0)
  // without the libraries, or when it takes none.
  bool NominalBitrates(int32_t SampleRate, int16_t Channels, int32_t& lowest, int32_t& highest);

  // Bytes of Ogg pages written since the last successful Init, the header pages not counted.
  double BytesProcessed() const override { return BytesProcessed_; }
  std::string Extension() const override { return "ogg"; }

  // Ends the stream and closes the file. 0 when the file holds every block it was given,
  // otherwise the first failure of the run (kBadBlock, kCodecFailed, kWriteFailed).
  int32_t DeInit() override;
  // Creates FileName with the header pages for 1 or 2 channels of 16-bit PCM. An open run is
  // completed first. A failure after the file was created leaves it as far as it was
  // written. Comment texts are written as they are held, in UTF-8.
  int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
               int16_t BitsPerSample, int32_t& BufferSize) override;
  // Takes 1 to BufferSize bytes of whole frames. A refused block takes nothing.
  int32_t Encode(const uint8_t* Samples, int32_t ByteCount) override;
  std::string FailureText() const override { return loadFailure_; }

 private:
  // A library record, allocated zero-filled with the size the library's header gives.
  using Record = std::unique_ptr<std::byte[]>;

  bool LoadLibraries();
  // The stream set-up of Init after the file was created; false on any failure.
  bool StartStream(int32_t serial, int32_t sampleRate, int16_t channels);
  int32_t EncodeBlocks();
  // Writes the pages libogg has ready (all of them when flushing); false when one could not
  // be written whole, or an earlier one could not.
  bool WritePages(bool flush);
  // Releases the library state, frees the records and closes the file.
  void EndRun();
  // Keeps the first failure of the run for DeInit; answers `code`.
  int32_t Noted(int32_t code);
  int32_t Ogg(const char* function, const cDLLArgs& args) { return ogg_.CallFunc(function, args); }
  int32_t Vorbis(const char* function, const cDLLArgs& args) {
    return vorbis_.CallFunc(function, args);
  }

  cDLL ogg_;
  cDLL vorbis_;
  float Quality_ = 0.4f;
  int32_t BitrateNominal_ = 128000;
  int32_t BitrateMinimal_ = -1;
  int32_t BitrateMaximal_ = -1;
  Record stream_, packet_, comment_, info_, dsp_, block_;
  int32_t EncoderMode_ = 1;
  FileHandleRec file_;
  int16_t channels_ = 0;
  bool loaded_ = false;
  std::string loadFailure_;  // why a library could not be loaded
  double BytesProcessed_ = 0;
  // The first failure of the open run; once a write failed, no later page is written.
  int32_t fault_ = kOK;
  bool writeFailed_ = false;
};

}  // namespace corvane
