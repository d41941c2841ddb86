// MP3 output through the LAME library, loaded at run time by name. The file gets LAME's
// VBR information frame (when asked for) and both ID3 tags at the end of every run. A
// destination that cannot seek (a pipe) gets the ID3v2 tag first, the ID3v1 block last and
// no information frame, since nothing can be written back into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "corvane/CorvaneTypes.h"
#include "encoders/cDLL.h"
#include "encoders/cEncoderTags.h"
#include "encoders/mdlID3Tags.h"

namespace corvane {

class EncMP3X : public cEncoderTags {
 public:
  // Result codes.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kNoFile = 2;        // the file cannot be created, or no run is open
  static constexpr int32_t kNoLibrary = 3;     // LAME was not loaded
  static constexpr int32_t kRefused = 7;       // input shape or settings refused
  static constexpr int32_t kWriteFailed = 11;  // the file took less than was written
  static constexpr int32_t kBufferSize = 20000;

  EncMP3X();
  ~EncMP3X() override;
  EncMP3X(const EncMP3X&) = delete;
  EncMP3X& operator=(const EncMP3X&) = delete;

  // Settings, read by Init. Mode and VBR reach LAME unchanged, LAME judging them. All read
  // 0 or false without LAME.
#define CORVANE_SETTING(Type, Name) \
  Type Name() const {               \
    return Name##_;                 \
  }                                 \
  void Name(Type value) {           \
    Name##_ = value;                \
  }
  CORVANE_SETTING(int32_t, Bitrate)         // kbit/s
  CORVANE_SETTING(int32_t, OutSamplerate)   // Hz; 0 lets LAME choose
  CORVANE_SETTING(corvane::MPEGMode, Mode)  // channel mode
  CORVANE_SETTING(corvane::VBRMode, VBR)    // variable bitrate mode
  CORVANE_SETTING(bool, WriteVBRTag)        // VBR information frame at the start
  CORVANE_SETTING(int32_t, Quality)         // 0 best .. 9 fastest
  // kbit/s; a run takes the larger of it, VBRMinBitrate and (in ABR mode) ABRBitrate
  CORVANE_SETTING(int32_t, VBRMaxBitrate)
  CORVANE_SETTING(int32_t, VBRMinBitrate)   // kbit/s
  CORVANE_SETTING(bool, VBRForceMinBitrate)
  CORVANE_SETTING(int32_t, ABRBitrate)  // kbit/s
  CORVANE_SETTING(int32_t, VBRQuality)  // 0 best .. 9
  CORVANE_SETTING(bool, StrictISO)
  CORVANE_SETTING(bool, ErrorProtection)  // CRC in every frame
  CORVANE_SETTING(bool, OriginalBit)
  CORVANE_SETTING(bool, CopyrightBit)
#undef CORVANE_SETTING

  double BytesProcessed() const override {
    return BytesProcessed_;
  }
  std::string Extension() const override {
    return "mp3";
  }

  // 0; 3 without LAME; 7 for a rate of 0 or less, channels other than 1 or 2, or settings
  // LAME refuses; 2 when the file cannot be created.
  int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
               int16_t BitsPerSample, int32_t& BufferSize) override;
  // 0; 2 outside a run; 11 when the file took fewer bytes than LAME made.
  int32_t Encode(const uint8_t* Samples, int32_t ByteCount) override;
  std::string FailureText() const override { return loadFailure_; }
  // Flushes LAME, closes the file, lets LAME write its VBR information frame and adds the
  // ID3v1 and ID3v2 tags. 0; 2 outside a run; 11 when any of these writes failed, so that
  // a file that is not whole is not taken for done.
  int32_t DeInit() override;

 private:
  // Ends what a run holds (file, LAME context) after a failure.
  void Release();
  void CloseLame();
  // A LAME context with the settings; kRefused (and no context) when LAME refuses them.
  int32_t StartLame(int32_t SampleRate, int16_t Channels, bool infoFrame);
  ID3Fields Fields() const;

  cDLL library_;
  bool libraryLoaded_ = false;
  std::string loadFailure_;  // why LAME could not be loaded
  FileHandleRec output_;
  bool streaming_ = false;  // the run's destination cannot seek
  void* context_ = nullptr;
  int32_t Bitrate_ = 0;
  int32_t OutSamplerate_ = 0;
  corvane::MPEGMode Mode_ = corvane::STEREO_MODE;
  corvane::VBRMode VBR_ = corvane::OFF_VBR;
  bool WriteVBRTag_ = false;
  int32_t Quality_ = 0;
  int32_t VBRMaxBitrate_ = 0;
  int32_t VBRMinBitrate_ = 0;
  bool VBRForceMinBitrate_ = false;
  int32_t ABRBitrate_ = 0;
  int32_t VBRQuality_ = 0;
  bool StrictISO_ = false;
  bool ErrorProtection_ = false;
  bool OriginalBit_ = false;
  bool CopyrightBit_ = false;
  double BytesProcessed_ = 0;
  std::vector<uint8_t> mp3_;  // LAME's output of one call
};

}  // namespace corvane
