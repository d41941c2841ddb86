#include "encoders/EncOGG.h"

// Only for the sizes of the libraries' records and the fields of a page: every function is
// called by name through the loaders.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <utility>

#include "corvane/Error.h"
#include "platform/Random.h"

namespace corvane {

namespace {

std::unique_ptr<std::byte[]> NewRecord(size_t size) {
  return std::make_unique<std::byte[]>(size);  // value-initialised: zero-filled
}

}  // namespace

EncOGG::EncOGG() {
  loaded_ = LoadLibraries();
  if (!loaded_) {
    ogg_.UnloadDLL();
    vorbis_.UnloadDLL();
  }
}

EncOGG::~EncOGG() {
  // A run still open is completed rather than left as a file without its last page.
  try {
    DeInit();
  } catch (...) {
  }
  ogg_.UnloadDLL();
  vorbis_.UnloadDLL();
}

bool EncOGG::LoadLibraries() {
  for (auto [library, name] : {std::pair{&ogg_, "ogg.dll"}, std::pair{&vorbis_, "vorbis.dll"}}) {
    if (library->LoadDLL(name)) continue;
    loadFailure_ = library->LoadFailure();
    return false;
  }
  ogg_.IsCDECL(true);
  vorbis_.IsCDECL(true);
  return true;
}

void EncOGG::Quality(float value) {
  if (value >= 0.0f && value <= 1.0f) Quality_ = value;
}

bool EncOGG::NominalBitrates(int32_t SampleRate, int16_t Channels, int32_t& lowest,
                             int32_t& highest) {
  // Far above what any of libvorbis's set-ups reaches for one or two channels.
  constexpr int32_t kCeiling = 2000;
  lowest = highest = 0;
  if (!loaded_) return false;
  Record info = NewRecord(sizeof(vorbis_info));
  // libvorbisenc picks a set-up by rate and bits per channel and refuses what none covers.
  // Choosing one is quick; Init's call also builds it, so the ends found are tried that way.
  auto takes = [&](int32_t kbps, const char* function) {
    Vorbis("vorbis_info_init", {info.get()});
    // Cleared also when the set-up function is missing: the record holds what init gave it.
    struct Clear {
      EncOGG& e;
      void* info;
      ~Clear() {
        try {
          e.Vorbis("vorbis_info_clear", {info});
        } catch (...) {
        }
      }
    } clear{*this, info.get()};
    int32_t setup =
        Vorbis(function, {info.get(), cDLLArg::Long(Channels), cDLLArg::Long(SampleRate),
                          cDLLArg::Long(-1), cDLLArg::Long(kbps * 1000), cDLLArg::Long(-1)});
    return setup >= 0;
  };
  try {
    // The first run of values taken is the answer, so that every value in it is good.
    for (int32_t kbps = 1; kbps <= kCeiling; ++kbps) {
      bool taken = takes(kbps, "vorbis_encode_setup_managed");
      if (!taken && lowest) break;
      if (!taken) continue;
      if (!lowest) lowest = kbps;
      highest = kbps;
    }
    while (lowest && lowest <= highest && !takes(lowest, "vorbis_encode_init")) ++lowest;
    while (lowest && highest >= lowest && !takes(highest, "vorbis_encode_init")) --highest;
  } catch (const corvane::Error&) {
    // The encoder set-up part of the library is missing: nothing can be encoded.
    lowest = highest = 0;
  }
  if (!lowest || highest < lowest) lowest = highest = 0;
  return lowest != 0;
}

int32_t EncOGG::Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                     int16_t BitsPerSample, int32_t& BufferSize) {
  if (file_.Handle != -1) DeInit();
  if (!loaded_ || (Channels != 1 && Channels != 2) || BitsPerSample != 16) return kInitFailed;
  // A fresh serial for every file, so that files played one after another (a chained
  // stream) never repeat the serial of the one before.
  uint32_t random = 0;
  if (!platform::RandomBytes(&random, sizeof random)) return kInitFailed;

  stream_ = NewRecord(sizeof(ogg_stream_state));
  packet_ = NewRecord(sizeof(ogg_packet));
  comment_ = NewRecord(sizeof(vorbis_comment));
  info_ = NewRecord(sizeof(vorbis_info));
  dsp_ = NewRecord(sizeof(vorbis_dsp_state));
  block_ = NewRecord(sizeof(vorbis_block));
  fault_ = kOK;
  writeFailed_ = false;

  double before = BytesProcessed_;
  bool started = false;
  try {
    // The codec is set up before the file is made: a setting it refuses, or a part of it
    // that is missing, must not cost the user a file that stood at that path.
    started = StartStream(int32_t(random), SampleRate, Channels);
    if (started) file_ = FileOpen(FileName, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_ALWAYS);
    // Flushed, so that the audio starts on a page of its own.
    started = started && file_.Handle != -1 && WritePages(true);
  } catch (...) {
    EndRun();
    BytesProcessed_ = before;
    throw;
  }
  if (!started) {
    EndRun();
    BytesProcessed_ = before;
    return kInitFailed;
  }
  BufferSize = kBufferSize;
  BytesProcessed_ = 0;
  channels_ = Channels;
  return kOK;
}

bool EncOGG::StartStream(int32_t serial, int32_t sampleRate, int16_t channels) {
  Vorbis("vorbis_info_init", {info_.get()});
  int32_t setup = -1;
  if (EncoderMode_ == 1)
    setup = Vorbis("vorbis_encode_init_vbr",
                   {info_.get(), cDLLArg::Long(channels), cDLLArg::Long(sampleRate), Quality_});
  else if (EncoderMode_ == 0)
    setup = Vorbis("vorbis_encode_init",
                   {info_.get(), cDLLArg::Long(channels), cDLLArg::Long(sampleRate),
                    cDLLArg::Long(BitrateMaximal_), cDLLArg::Long(BitrateNominal_),
                    cDLLArg::Long(BitrateMinimal_)});
  if (setup < 0) return false;

  // Every pair is written, an empty value too; the comment goes under both names players
  // look for, and the year also under "date", the name the Vorbis comment standard gives it.
  Vorbis("vorbis_comment_init", {comment_.get()});
  const std::pair<const char*, const std::string*> comments[] = {
      {"artist", &Artist_}, {"album", &Album_},         {"title", &Title_},
      {"year", &SongYear_}, {"date", &SongYear_},       {"tracknumber", &TrackNr_},
      {"genre", &Genre_},   {"description", &Comment_}, {"comment", &Comment_},
  };
  for (const auto& [key, value] : comments)
    Vorbis("vorbis_comment_add_tag", {comment_.get(), std::string(key), *value});
  if (!isrc_.empty())
    Vorbis("vorbis_comment_add_tag", {comment_.get(), std::string("ISRC"), isrc_});

  if (Vorbis("vorbis_analysis_init", {dsp_.get(), info_.get()}) != 0) return false;
  if (Vorbis("vorbis_block_init", {dsp_.get(), block_.get()}) != 0) return false;
  if (Ogg("ogg_stream_init", {stream_.get(), serial}) != 0) return false;

  ogg_packet header{}, commentHeader{}, codebooks{};
  if (Vorbis("vorbis_analysis_headerout",
             {dsp_.get(), comment_.get(), &header, &commentHeader, &codebooks}) != 0)
    return false;
  for (ogg_packet* packet : {&header, &commentHeader, &codebooks})
    if (Ogg("ogg_stream_packetin", {stream_.get(), packet}) != 0) return false;
  return true;
}

int32_t EncOGG::Encode(const uint8_t* Samples, int32_t ByteCount) {
  if (file_.Handle == -1) return kNotOpen;
  if (ByteCount == 0) return kEmptyBlock;
  const int32_t frameBytes = 2 * channels_;
  // A block the encoder cannot take whole is refused, never cut: the caller learns that
  // audio did not reach the file.
  if (!Samples || ByteCount < 0 || ByteCount > kBufferSize || ByteCount % frameBytes != 0)
    return Noted(kBadBlock);
  const int32_t frames = ByteCount / frameBytes;

  // libvorbis moves the samples it holds back every time it hands out a block: fed in
  // small pieces, it holds few.
  const uint8_t* sample = Samples;
  for (int32_t done = 0; done < frames;) {
    const int32_t piece = std::min(frames - done, kAnalysisFrames);
    auto** buffers =
        static_cast<float**>(vorbis_.CallFuncPtr("vorbis_analysis_buffer", {dsp_.get(), piece}));
    if (!buffers) return Noted(kNoBuffer);
    // Channel by channel, so that each buffer fills in one straight run.
    for (int16_t channel = 0; channel < channels_; ++channel) {
      float* out = buffers[channel];
      const uint8_t* s = sample + 2 * channel;
      for (int32_t frame = 0; frame < piece; ++frame, s += frameBytes)
        out[frame] = float(int16_t(uint16_t(s[0] | s[1] << 8))) / 32768.0f;
    }
    sample += size_t(piece) * frameBytes;
    Vorbis("vorbis_analysis_wrote", {dsp_.get(), piece});
    done += piece;
    if (int32_t r = EncodeBlocks(); r != kOK) return Noted(r);
  }
  return kOK;
}

int32_t EncOGG::EncodeBlocks() {
  while (Vorbis("vorbis_analysis_blockout", {dsp_.get(), block_.get()}) == 1) {
    if (Vorbis("vorbis_analysis", {block_.get(), nullptr}) < 0) return kCodecFailed;
    if (Vorbis("vorbis_bitrate_addblock", {block_.get()}) < 0) return kCodecFailed;
    while (Vorbis("vorbis_bitrate_flushpacket", {dsp_.get(), packet_.get()}) > 0) {
      if (Ogg("ogg_stream_packetin", {stream_.get(), packet_.get()}) != 0) return kCodecFailed;
      if (!WritePages(false)) return kWriteFailed;
    }
  }
  return kOK;
}

bool EncOGG::WritePages(bool flush) {
  ogg_page page{};
  while (!writeFailed_) {
    if (Ogg(flush ? "ogg_stream_flush" : "ogg_stream_pageout", {stream_.get(), &page}) == 0)
      return true;
    const std::pair<const unsigned char*, long> parts[] = {{page.header, page.header_len},
                                                           {page.body, page.body_len}};
    for (const auto& [data, length] : parts) {
      int32_t written = FileWrite(file_, data, int32_t(length));
      // What reached the file is counted, so that the count always matches the file.
      if (written > 0) BytesProcessed_ += written;
      if (written != length) {
        writeFailed_ = true;
        break;
      }
    }
  }
  return false;
}

int32_t EncOGG::DeInit() {
  if (file_.Handle == -1) return kOK;
  Vorbis("vorbis_analysis_wrote", {dsp_.get(), 0});
  // The end-of-stream packet makes libogg hand out the last page.
  Noted(EncodeBlocks());
  int32_t result = fault_;
  EndRun();
  return result;
}

void EncOGG::EndRun() {
  // The records and the file go even when a library call fails on the way.
  struct Release {
    EncOGG& e;
    ~Release() {
      e.stream_.reset();
      e.packet_.reset();
      e.comment_.reset();
      e.info_.reset();
      e.dsp_.reset();
      e.block_.reset();
      FileClose(e.file_);
    }
  } release{*this};
  // Each clear is safe on a record that was never set up: they all start zero-filled.
  Ogg("ogg_stream_clear", {stream_.get()});
  Vorbis("vorbis_block_clear", {block_.get()});
  Vorbis("vorbis_dsp_clear", {dsp_.get()});
  Vorbis("vorbis_comment_clear", {comment_.get()});
  Vorbis("vorbis_info_clear", {info_.get()});
}

int32_t EncOGG::Noted(int32_t code) {
  if (code != kOK && fault_ == kOK) fault_ = code;
  return code;
}

}  // namespace corvane
