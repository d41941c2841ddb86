#include "control/cRipJob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

// Which encoder serves each output format. A format whose encoder this build does not
// have yet finds an empty slot.
struct FormatRow {
  int32_t format;
  const char* name;
  std::shared_ptr<IEncoder> (*encoder)(const Impl&);
};

const FormatRow kFormats[] = {
    {CONVERT_TO_WAV, "WAV", [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.wav; }},
    {CONVERT_TO_ACM, "ACM", [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.wav; }},
    {CONVERT_TO_MP3, "MP3", [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.mp3; }},
    {CONVERT_TO_WMA, "WMA", [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.wma; }},
    {CONVERT_TO_OGG, "Ogg Vorbis",
     [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.ogg; }},
    {CONVERT_TO_APE, "Monkey's Audio",
     [](const Impl& c) -> std::shared_ptr<IEncoder> { return c.ape; }},
};

// The tag texts a rip hands to its encoder, in the order it hands them.
struct TagRow {
  void (IEncoder::*put)(const std::string&);
  std::string Impl::*text;
};

const TagRow kTags[] = {
    {&IEncoder::Album, &Impl::tag_album},        {&IEncoder::Artist, &Impl::tag_artist},
    {&IEncoder::Comment, &Impl::tag_comment},    {&IEncoder::Genre, &Impl::tag_genre},
    {&IEncoder::Title, &Impl::tag_title},        {&IEncoder::TrackNr, &Impl::tag_track_number},
    {&IEncoder::SongYear, &Impl::tag_song_year}, {&IEncoder::ISRC, &Impl::tag_isrc},
};

// What every encoder is fed: CD audio.
constexpr int32_t kSampleRate = 44100;
constexpr int16_t kChannels = 2;
constexpr int16_t kBitsPerSample = 16;
constexpr int64_t kBytesPerSecond = int64_t(kSampleRate) * kChannels * kBitsPerSample / 8;

}  // namespace

cRipJob::cRipJob(Impl& control) : control_(control), generation_(control.generation) {}

void cRipJob::Run() {
  control_.ripping = true;
  try {
    RunRip();
  } catch (const Error& e) {
    Close();
    Fail(e.Number(), e.Text());
  } catch (const std::exception& e) {
    Close();
    Fail(ERR_UNEXPECTED, e.what());
  }
  control_.ripping = false;
}

void cRipJob::RunRip() {
  Impl& c = control_;
  c.cancel = false;
  c.RequireInit();  // DeInit may have come between Rip and the tick
  const FormatRow* row = std::find_if(std::begin(kFormats), std::end(kFormats),
                                      [&](const FormatRow& r) { return r.format == c.convert_to; });
  if (row == std::end(kFormats)) return Fail(ERR_FILE_FORMAT, "Doesn't support file format");
  encoder_ = row->encoder(c);
  if (!encoder_)
    return Fail(ERR_NO_ENCODER, std::string("No encoder for this file format: ") + row->name);
  c.encoder = encoder_;
  std::string file = c.destination;
  track_number_ = c.track_number;
  for (const TagRow& tag : kTags) (encoder_.get()->*tag.put)(c.*tag.text);

  cd_ = c.cd;
  pcm_ = c.pcm;
  if (cd_->OpenSource(Track()) != STRM_OK)
    return Fail(ERR_OPEN_TRACK, "Could not open: " + Track());
  source_open_ = true;
  if (!pcm_->InitConversion(*cd_, &c, false)) {
    Close();
    return Fail(ERR_INIT_PCM, "Could not init cPCM");
  }
  pcm_open_ = true;
  int32_t block = 0;
  if (encoder_->Init(file, kSampleRate, kChannels, kBitsPerSample, block) != 0 || block <= 0) {
    Close();
    return Fail(ERR_INIT_ENCODER, "Could not init encoder (Track " + Track() + ")");
  }
  encoder_open_ = true;
  buffer_.assign(size_t(block), 0);

  // A start at or beyond the end of the track is ignored: the whole track is ripped.
  read_start_sec_ = 0;
  encoded_ = 0;
  finish_code_ = 0;
  if (c.start_sec > 0 && cd_->info().Duration() / 1000.0 > c.start_sec &&
      cd_->SeekTo(c.start_sec, STRM_SEEK_SECONDS) == STRM_OK)
    read_start_sec_ = c.start_sec;

  End end = BlockLoop();
  int32_t source_end = pcm_->SourceEndCode();
  int32_t bad_sector = cd_->ReadErrorSector();
  Close(true);
  buffer_.clear();
  if (end == End::Interrupted || c.generation != generation_)
    return Fail(ERR_RIP_INTERRUPTED, "Rip ended by Init or DeInit (Track " + Track() + ")");
  if (end == End::Refused)
    return Fail(ERR_ENCODE_BLOCK, "Could not encode (Track " + Track() + ", code " +
                                      std::to_string(refused_code_) + ")");
  if (source_end == STRM_READ_ERROR)
    return Fail(ERR_READ_SECTOR,
                "Read error at sector " + std::to_string(bad_sector) + " (Track " + Track() + ")");
  if (finish_code_ != 0)
    return Fail(ERR_FINISH_FILE, "Could not complete the file (Track " + Track() + ", code " +
                                     std::to_string(finish_code_) + ")");
  if (end != End::Cancelled) c.RaiseProgress(100);
  Over();
  if (end == End::Cancelled) return c.RaiseAborted();
  c.RaiseDone();
}

cRipJob::End cRipJob::BlockLoop() {
  Impl& c = control_;
  const int32_t block = int32_t(buffer_.size());
  for (;;) {
    c.context.Yield();
    // The host may have torn the control down, or set it up anew, while it was served.
    if (c.generation != generation_) return End::Interrupted;
    int32_t n = 0;
    pcm_->GetSamples(buffer_.data(), block, n);
    bool last = pcm_->EndOfStream();
    // A range ends at its last byte, not at the fetch position's half-second granularity:
    // the block that crosses the end is cut there.
    int64_t room = RangeRoom();
    bool range_end = room <= n;
    if (range_end) n = int32_t(std::max<int64_t>(room, 0));
    if (n > 0) refused_code_ = encoder_->Encode(buffer_.data(), n);
    encoded_ += n;
    if (refused_code_ != 0) return End::Refused;
    if (last) return End::Finished;
    if (range_end) {
      c.RaiseProgress(100);
      return End::Finished;
    }
    if (c.cancel) return End::Cancelled;
    c.RaiseProgress(Percent());
  }
}

int64_t cRipJob::RangeRoom() const {
  const Impl& c = control_;
  if (c.length_sec <= 0) return INT64_MAX;
  int64_t end = (int64_t(c.start_sec) + c.length_sec - read_start_sec_) * kBytesPerSecond;
  return end - encoded_;
}

int32_t cRipJob::Percent() const {
  const Impl& c = control_;
  const cSoundInf& info = cd_->info();
  double p = 100.0;
  if (c.length_sec > 0)
    p = (info.position() / 1000.0 - c.start_sec) / c.length_sec * 100.0;
  else if (info.Duration() > 0)
    p = double(info.position()) / info.Duration() * 100.0;
  // A start beyond the track would give values below 0; a range end past the track's
  // fetch position values above 100.
  return int32_t(std::nearbyint(std::clamp(p, 0.0, 100.0)));
}

void cRipJob::Over() {
  control_.ripping = false;
}

void cRipJob::Fail(int32_t number, const std::string& text) {
  Over();
  control_.RaiseError(number, text);
}

void cRipJob::Close(bool report) {
  // Each step on its own: a failing one must not keep the encoder's file open.
  std::exception_ptr failure;
  auto step = [&](auto&& action) {
    try {
      action();
    } catch (const std::exception&) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (pcm_open_) step([&] { pcm_->CloseConverter(); });
  if (source_open_) step([&] { cd_->CloseSource(); });
  if (encoder_open_) step([&] { finish_code_ = encoder_->DeInit(); });
  pcm_open_ = source_open_ = encoder_open_ = false;
  // A file that could not be completed (its tag, its header) is no success.
  if (report && failure) std::rethrow_exception(failure);
}

}  // namespace corvane
