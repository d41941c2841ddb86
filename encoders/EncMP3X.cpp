#include "encoders/EncMP3X.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <optional>

#include "encoders/mdlID3Tags.h"
#include "platform/FileIdentity.h"
#include "platform/dll/CStream.h"

namespace corvane {

namespace {

extern "C" void QuietLame(const char* /*format*/, va_list /*arguments*/) {}

}  // namespace

EncMP3X::EncMP3X() {
  libraryLoaded_ = library_.LoadDLL("lame_enc.dll");
  if (!libraryLoaded_) {
    loadFailure_ = library_.LoadFailure();
    library_.UnloadDLL();
    return;
  }
  library_.IsCDECL(true);
  Bitrate_ = 128;
  Mode_ = corvane::STEREO_MODE;
  VBR_ = corvane::RH_VBR;
  WriteVBRTag_ = true;
  Quality_ = 5;
  VBRMaxBitrate_ = 128;
  VBRMinBitrate_ = 64;
  ABRBitrate_ = 128;
  VBRQuality_ = 5;
}

EncMP3X::~EncMP3X() {
  try {
    Release();
  } catch (...) {
    // A library that cannot close its context at the end has nothing more to say.
  }
  library_.UnloadDLL();
}

void EncMP3X::Release() {
  FileClose(output_);
  CloseLame();
}

void EncMP3X::CloseLame() {
  if (!context_) return;
  void* context = context_;
  context_ = nullptr;
  library_.CallFunc("lame_close", {context});
}

int32_t EncMP3X::StartLame(int32_t SampleRate, int16_t Channels, bool infoFrame) {
  context_ = library_.CallFuncPtr("lame_init");
  if (!context_) return kRefused;
  // LAME prints its complaints to the host's standard error; the encoder's results say
  // what went wrong instead.
  void* quiet = reinterpret_cast<void*>(&QuietLame);
  for (const char* handler : {"lame_set_errorf", "lame_set_debugf", "lame_set_msgf"})
    library_.CallFunc(handler, {context_, quiet});
  // LAME would cut an average target or a floor above the ceiling down to it, and write a
  // file nobody asked for: the ceiling rises to meet them.
  int32_t ceiling = std::max(VBRMaxBitrate_, VBRMinBitrate_);
  if (VBR_ == corvane::ABR_VBR) ceiling = std::max(ceiling, ABRBitrate_);
  struct Setting {
    const char* function;
    int32_t value;
    bool passed;
  };
  const Setting settings[] = {
      {"lame_set_in_samplerate", SampleRate, true},
      {"lame_set_num_channels", Channels, true},
      {"lame_set_out_samplerate", OutSamplerate_, OutSamplerate_ > 0},
      {"lame_set_mode", Mode_, true},
      {"lame_set_brate", Bitrate_, true},
      {"lame_set_quality", Quality_, true},
      {"lame_set_VBR", VBR_, true},
      {"lame_set_VBR_q", VBRQuality_, true},
      {"lame_set_bWriteVbrTag", infoFrame ? 1 : 0, true},
      {"lame_set_VBR_max_bitrate_kbps", ceiling, true},
      {"lame_set_VBR_min_bitrate_kbps", VBRMinBitrate_, true},
      {"lame_set_VBR_mean_bitrate_kbps", ABRBitrate_, true},
      {"lame_set_VBR_hard_min", VBRForceMinBitrate_ ? 1 : 0, true},
      {"lame_set_strict_ISO", StrictISO_ ? 1 : 0, true},
      {"lame_set_error_protection", ErrorProtection_ ? 1 : 0, true},
      {"lame_set_copyright", CopyrightBit_ ? 1 : 0, true},
      {"lame_set_original", OriginalBit_ ? 1 : 0, true},
  };
  // LAME judges the combination itself: the single results say nothing yet.
  for (const Setting& s : settings)
    if (s.passed) library_.CallFunc(s.function, {context_, s.value});
  if (library_.CallFunc("lame_init_params", {context_}) != 0) {
    CloseLame();
    return kRefused;
  }
  return kOk;
}

ID3Fields EncMP3X::Fields() const {
  ID3Fields fields;
  fields.artist = Artist_;
  fields.album = Album_;
  fields.title = Title_;
  fields.year = SongYear_;
  fields.genre = Genre_;
  fields.comment = Comment_;
  fields.track = TrackNr_;
  fields.isrc = isrc_;
  return fields;
}

int32_t EncMP3X::Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                      int16_t /*BitsPerSample*/, int32_t& BufferSize) {
  if (!libraryLoaded_) return kNoLibrary;
  // A run still open is completed, not leaked with its LAME context and file.
  if (output_.Handle != -1) DeInit();
  if (SampleRate <= 0 || (Channels != 1 && Channels != 2)) return kRefused;
  try {
    if (int32_t r = StartLame(SampleRate, Channels, WriteVBRTag_)) return r;
    output_ = FileOpen(FileName, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_ALWAYS);
    if (output_.Handle == -1) {
      Release();
      return kNoFile;
    }
    // Anything but a regular file (a pipe, which cannot seek, or a device, which gives
    // nothing back to read) is written from front to back: no information frame that
    // would have to be filled in at the end, the ID3v2 tag before the audio.
    const std::optional<platform::FileIdentity> what = platform::IdentifyPath(FileName);
    streaming_ = !what || !what->regular;
    if (streaming_) {
      if (WriteVBRTag_) {
        CloseLame();
        if (int32_t r = StartLame(SampleRate, Channels, false)) {
          Release();
          return r;
        }
      }
      std::vector<uint8_t> tag = ID3v2Tag(Fields());
      if (FileWrite(output_, tag.data(), int32_t(tag.size())) != int32_t(tag.size())) {
        Release();
        return kNoFile;
      }
    }
  } catch (...) {
    Release();
    throw;
  }
  BufferSize = kBufferSize;
  BytesProcessed_ = 0;
  return kOk;
}

int32_t EncMP3X::Encode(const uint8_t* Samples, int32_t ByteCount) {
  if (output_.Handle == -1) return kNoFile;
  int32_t count = std::max(ByteCount, 0);
  // LAME's worst case for a block: 1.25 bytes a sample and 7200 more.
  mp3_.resize(size_t(std::nearbyint(count / 2.0 * 1.25 + 7200)));
  int32_t channels = library_.CallFunc("lame_get_num_channels", {context_});
  // Whole sample frames only: LAME reads every frame it is told of, and a tail of a frame
  // rounded up would be read past the caller's bytes.
  int32_t frames = channels > 0 ? count / (2 * channels) : 0;
  int32_t size = int32_t(mp3_.size());
  int32_t made = channels == 2
                     ? library_.CallFunc("lame_encode_buffer_interleaved",
                                         {context_, Samples, frames, mp3_.data(), size})
                     : library_.CallFunc("lame_encode_buffer",
                                         {context_, Samples, nullptr, frames, mp3_.data(), size});
  // A block LAME could not encode is audio lost: say so instead of going on.
  if (made < 0) return kRefused;
  BytesProcessed_ += made;
  return FileWrite(output_, mp3_.data(), made) == made ? kOk : kWriteFailed;
}

int32_t EncMP3X::DeInit() {
  if (output_.Handle == -1) return kNoFile;
  bool whole = true;
  std::string path;
  try {
    // The full flush: it pushes the samples still inside LAME through, where the flush for
    // gapless sequences keeps them for a next file and the track's end would be lost.
    mp3_.resize(kBufferSize);
    int32_t made = library_.CallFunc("lame_encode_flush", {context_, mp3_.data(), kBufferSize});
    if (made > 0) whole = FileWrite(output_, mp3_.data(), made) == made;
    if (streaming_) {
      // The tag in front went out at the start; the block goes last, as on a file.
      std::vector<uint8_t> block = ID3v1Block(Fields());
      whole = FileWrite(output_, block.data(), int32_t(block.size())) == 128 && whole;
      Release();
      return whole ? kOk : kWriteFailed;
    }
    path = output_.Path;
    FileClose(output_);

    // LAME rewrites its information frame at the start of the finished audio, before the
    // ID3v2 tag moves it.
    if (library_.CallFunc("lame_get_bWriteVbrTag", {context_}) != 0) {
      platform::CStream stream = platform::OpenCStream(path.c_str(), "r+b");
      try {
        if (stream) library_.CallFunc("lame_mp3_tags_fid", {context_, stream});
      } catch (...) {
        platform::CloseCStream(stream);
        throw;
      }
      whole = platform::CloseCStream(stream) && whole;
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();

  const ID3Fields fields = Fields();
  // The ID3v1 block goes first, so that it travels behind the audio when the ID3v2 tag
  // is put in front.
  whole = WriteID3v1(path, fields) && whole;
  whole = WriteID3v2(path, fields) && whole;
  return whole ? kOk : kWriteFailed;
}

}  // namespace corvane
