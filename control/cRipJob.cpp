#include "control/cRipJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>

#include "cdrom/mdlCrc32.h"
#include "control/mdlAccurateRip.h"
#include "control/mdlErrors.h"
#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "platform/FileFailure.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

// The tag texts a rip hands to its encoder, in the order it hands them.
struct TagRow {
  void (IEncoder::*put)(const std::string&);
  std::string Impl::*text;
};

const TagRow kTags[] = {
    {&IEncoder::Album, &Impl::tagAlbum},       {&IEncoder::Artist, &Impl::tagArtist},
    {&IEncoder::Comment, &Impl::tagComment},   {&IEncoder::Genre, &Impl::tagGenre},
    {&IEncoder::Title, &Impl::tagTitle},       {&IEncoder::TrackNr, &Impl::tagTrackNumber},
    {&IEncoder::SongYear, &Impl::tagSongYear}, {&IEncoder::ISRC, &Impl::tagIsrc},
};

}  // namespace

cRipJob::cRipJob(Impl& control) : control_(control), generation_(control.ripGeneration) {}

void cRipJob::Run() {
  try {
    RunRip();
  } catch (...) {
    Failed();
  }
  Over();
}

std::string cRipJob::StepText(Step step, int32_t code) const {
  const std::string track = code ? "(Track " + Track() + ", code " + std::to_string(code) + ")"
                                 : "(Track " + Track() + ")";
  switch (step) {
    case Step::Open:
      return "Could not open: " + Track();
    case Step::Convert:
      return "Could not convert " + track;
    case Step::InitEncoder:
      return "Could not init encoder " + track;
    case Step::Encode:
      return "Could not encode " + track;
    case Step::Finish:
      return "Could not complete the file " + track;
    case Step::Start:
    case Step::Event:
      break;
  }
  return {};
}

void cRipJob::Failed() {
  // The last event's handler threw: the rip had ended before, and said so.
  if (over_) return;
  struct StepNumber {
    Step step;
    int32_t number;
  };
  static constexpr StepNumber kNumbers[] = {
      {Step::Start, ERR_UNEXPECTED},    {Step::Open, ERR_OPEN_TRACK},
      {Step::Convert, ERR_CONVERT},     {Step::InitEncoder, ERR_INIT_ENCODER},
      {Step::Encode, ERR_ENCODE_BLOCK}, {Step::Finish, ERR_FINISH_FILE},
      {Step::Event, ERR_UNEXPECTED},
  };
  int32_t number = ERR_UNEXPECTED;
  for (const StepNumber& row : kNumbers)
    if (row.step == step_) number = row.number;
  Error failure = mdlErrors::Current(number, StepText(step_));
  try {
    throw;
  } catch (const Error& e) {
    // A host's handler keeps the number it threw, as it threw it.
    if (step_ == Step::Event) failure = e;
    // A part's own failure may have come from a file: its reason goes with it.
    else if (mdlErrors::IsInner(e))
      failure = Error(failure.Number(),
                      mdlErrors::WithReason(failure.Text(), platform::FileFailureText()));
  } catch (...) {
  }
  Close();
  Fail(failure.Number(), failure.Text());
}

void cRipJob::RunRip() {
  Impl& c = control_;
  c.lastChecksums = {};
  c.lastTestAndCopy = {};
  trackNumber_ = c.trackNumber;
  // An Init or DeInit between Rip and the tick ended a rip that was already running.
  if (c.generation != generation_)
    return Fail(ERR_RIP_INTERRUPTED, "Rip ended by Init or DeInit (Track " + Track() + ")");
  c.RequireInit();
  // Cancelled before it began: nothing is opened, no file made.
  if (c.cancel) {
    Over();
    return c.RaiseAborted();
  }
  const OutputFormat* format = FindOutputFormat(c.convertTo);
  if (!format) return Fail(ERR_FILE_FORMAT, "Doesn't support file format");
  encoder_ = c.EncoderOf(c.convertTo);
  // A failed Init may have left it unmade.
  if (!encoder_)
    return Fail(ERR_NO_ENCODER, std::string("No encoder for this file format: ") + format->Name);
  c.encoder = encoder_;
  std::string file = c.destination;
  for (const TagRow& tag : kTags) (encoder_.get()->*tag.put)(c.*tag.text);

  cd_ = c.cd;
  pcm_ = c.pcm;
  step_ = Step::Open;
  cd_->ReadOffset(c.readOffset);
  int32_t opened = cd_->OpenSource(trackNumber_);
  if (opened == STRM_DATA_TRACK)
    return Fail(ERR_OPEN_TRACK, StepText(Step::Open) + ": it is a data track, not audio");
  // The drive's reason follows when it could not read the table (a track the disc does not
  // hold has none).
  if (opened != STRM_OK)
    return Fail(ERR_OPEN_TRACK, mdlErrors::WithReason(StepText(Step::Open), cd_->TOCFailureText()));
  sourceOpen_ = true;
  c.readRetries = 0;
  step_ = Step::Convert;
  if (!pcm_->InitConversion(*cd_, &c, false)) {
    Close();
    return Fail(ERR_INIT_PCM, "Could not init cPCM");
  }
  pcmOpen_ = true;

  step_ = Step::InitEncoder;
  // Nothing is opened for writing over the disc being read: the rip would destroy its own
  // source (an image's BIN or WAVE file, a drive's device node).
  if (char drive = DriveOfFile(file.c_str())) {
    Close();
    return Fail(ERR_OUTPUT_IS_DISC, "The output file belongs to the disc in drive " +
                                        std::string(1, drive) + ": (Track " + Track() +
                                        "): " + file);
  }
  if (file.empty()) {
    Close();
    return Fail(ERR_INIT_ENCODER, StepText(step_) + ": no file name was given");
  }
  int32_t block = 0;
  platform::ClearFileFailure();
  // Every encoder is fed CD audio.
  if (encoder_->Init(file, kCdSampleRate, kCdChannels, kCdBitsPerSample, block) != 0 ||
      block <= 0) {
    std::string reason = platform::FileFailureText();
    if (reason.empty()) reason = encoder_->FailureText();
    Close();
    return Fail(ERR_INIT_ENCODER, mdlErrors::WithReason(StepText(step_), reason));
  }
  encoderOpen_ = true;
  buffer_.assign(size_t(block), 0);

  // A start at or beyond the end of the track is ignored: the whole track is ripped.
  step_ = Step::Start;
  readStartSec_ = 0;
  encoded_ = 0;
  finishCode_ = 0;
  if (c.startSec > 0 && cd_->info().Duration() / 1000.0 > c.startSec &&
      cd_->SeekTo(c.startSec, STRM_SEEK_SECONDS) == STRM_OK)
    readStartSec_ = c.startSec;

  StartChecksums();
  const bool testAndCopy = c.testAndCopy;
  End end = End::Finished;
  if (testAndCopy) {
    cd_->BeginTest(c.testAndCopyRetries);
    pass_ = Pass::Test;
    end = TestPass();
    // The copy reads from where the test began.
    if (end == End::Finished && cd_->SeekTo(readStartSec_, STRM_SEEK_SECONDS) != STRM_OK)
      throw Error(ERR_UNEXPECTED, "The track cannot be read a second time (Track " + Track() + ")");
    cd_->BeginCopy();
    pass_ = Pass::Copy;
  }
  if (end == End::Finished) end = BlockLoop();
  const cdTestAndCopy::Outcome outcome = cd_->EndTestAndCopy();
  std::string refusal = platform::FileFailureText();
  int32_t conversion = pcm_->ConversionFailure();
  int32_t sourceEnd = end == End::ReadFailed ? STRM_READ_ERROR : pcm_->SourceEndCode();
  int32_t badSector = cd_->ReadErrorSector();
  std::string unread = cd_->ReadFailureText();
  step_ = Step::Finish;
  platform::ClearFileFailure();
  Close(true);
  std::string unfinished = platform::FileFailureText();
  buffer_.clear();
  if (end == End::Interrupted || c.generation != generation_)
    return Fail(ERR_RIP_INTERRUPTED, "Rip ended by Init or DeInit (Track " + Track() + ")");
  if (end == End::Refused)
    return Fail(ERR_ENCODE_BLOCK,
                mdlErrors::WithReason(StepText(Step::Encode, refusedCode_), refusal));
  if (end == End::ConversionFailed) return Fail(ERR_CONVERT, StepText(Step::Convert, conversion));
  if (sourceEnd == STRM_READ_ERROR)
    return Fail(ERR_READ_SECTOR,
                mdlErrors::WithReason("Read error at sector " + std::to_string(badSector) +
                                          " (Track " + Track() + ")",
                                      unread));
  if (finishCode_ != 0)
    return Fail(ERR_FINISH_FILE,
                mdlErrors::WithReason(StepText(Step::Finish, finishCode_), unfinished));
  if (end != End::Cancelled) {
    // The handler of the last Progress may still fail the rip: the outcome comes after it.
    RaiseProgress(100);
    c.lastChecksums = checksums_.Result();
    if (testAndCopy) {
      TestAndCopyResult& t = c.lastTestAndCopy;
      t.Tested = true;
      t.TestCRC32 = testCrc_;
      t.CopyCRC32 = c.lastChecksums.CRC32;
      t.Match = t.TestCRC32 == t.CopyCRC32;
      t.SectorsDiffered = outcome.differed;
      t.SectorRereads = outcome.rereads;
      t.SectorsUnresolved = int32_t(outcome.unresolved.size());
      t.UnresolvedSectors = outcome.unresolved;
    }
  }
  Over();
  if (end == End::Cancelled) return c.RaiseAborted();
  c.RaiseDone();
}

void cRipJob::StartChecksums() {
  const cTOCRef& toc = cd_->TrackTOC();
  mdlAccurateRip::Place place =
      toc ? mdlAccurateRip::PlaceOf(*toc, trackNumber_) : mdlAccurateRip::Place{};
  checksums_.Start(trackNumber_, int64_t(cd_->TrackSectors()) * kCdSamplesPerSector, place.first,
                   place.last);
}

cRipJob::End cRipJob::TestPass() {
  Impl& c = control_;
  const int32_t block = int32_t(buffer_.size());
  int64_t read = 0;
  testCrc_ = 0;
  for (;;) {
    if (c.generation != generation_) return End::Interrupted;
    c.context.Yield();
    if (c.generation != generation_) return End::Interrupted;
    int64_t room = RangeRoom(read);
    int32_t want = int32_t(std::min<int64_t>(block, std::max<int64_t>(room, 0))), got = 0;
    step_ = Step::Convert;
    int32_t code = want > 0 ? cd_->Read(buffer_.data(), want, got) : STRM_OK;
    testCrc_ = mdlCrc32::Update(testCrc_, buffer_.data(), size_t(got));
    read += got;
    if (code == STRM_READ_ERROR) return End::ReadFailed;
    if (code != STRM_OK || room <= got) return End::Finished;
    if (c.cancel) return End::Cancelled;
    RaiseProgress(Percent());
  }
}

cRipJob::End cRipJob::BlockLoop() {
  Impl& c = control_;
  const int32_t block = int32_t(buffer_.size());
  for (;;) {
    // The host may have torn the control down, or set it up anew, in a handler or while
    // it was served.
    if (c.generation != generation_) return End::Interrupted;
    // The host is served a few hundred times a second, not after every block: a block of
    // a fast drive or an image takes microseconds, and a pass over the host's sources costs
    // a system call each time.
    auto now = std::chrono::steady_clock::now();
    if (now - lastYield_ >= kYieldPeriod) {
      lastYield_ = now;
      c.context.Yield();
      if (c.generation != generation_) return End::Interrupted;
    }
    int32_t n = 0;
    step_ = Step::Convert;
    bool converted = pcm_->GetSamples(buffer_.data(), block, n);
    c.readRetries = cd_->ReadRetries();
    bool last = pcm_->EndOfStream();
    // A range ends at its last byte, not at the fetch position's half-second granularity:
    // the block that crosses the end is cut there.
    int64_t room = RangeRoom(encoded_);
    bool rangeEnd = room <= n;
    if (rangeEnd) n = int32_t(std::max<int64_t>(room, 0));
    step_ = Step::Encode;
    platform::ClearFileFailure();
    if (n > 0) refusedCode_ = encoder_->Encode(buffer_.data(), n);
    checksums_.Add(buffer_.data(), size_t(n));
    encoded_ += n;
    if (refusedCode_ != 0) return End::Refused;
    if (!converted && !rangeEnd) return End::ConversionFailed;
    if (last) return End::Finished;
    if (rangeEnd) {
      RaiseProgress(100);
      return End::Finished;
    }
    if (c.cancel) return End::Cancelled;
    RaiseProgress(Percent());
  }
}

void cRipJob::RaiseProgress(int32_t percent) {
  Step step = step_;
  step_ = Step::Event;
  control_.RaiseProgress(percent);
  step_ = step;
}

int64_t cRipJob::RangeRoom(int64_t done) const {
  const Impl& c = control_;
  if (c.lengthSec <= 0) return INT64_MAX;
  int64_t end = (int64_t(c.startSec) + c.lengthSec - readStartSec_) * kCdBytesPerSecond;
  return end - done;
}

int32_t cRipJob::Percent() const {
  const Impl& c = control_;
  const cSoundInf& info = cd_->info();
  double p = 100.0;
  if (c.lengthSec > 0)
    p = (info.position() / 1000.0 - c.startSec) / c.lengthSec * 100.0;
  else if (info.Duration() > 0)
    p = double(info.position()) / info.Duration() * 100.0;
  // A start beyond the track would give values below 0; a range end past the track's
  // fetch position values above 100.
  p = std::clamp(p, 0.0, 100.0);
  // Test and copy reads twice: each read is half of the way.
  if (pass_ == Pass::Test) p /= 2;
  if (pass_ == Pass::Copy) p = 50 + p / 2;
  // The fetch position runs up to half a second ahead of the encoder: 100 is kept for the
  // end, so that a host may take it for the last block.
  return std::min(int32_t(std::nearbyint(p)), 99);
}

void cRipJob::Over() {
  if (over_) return;
  over_ = true;
  // A rip asked for after an Init or DeInit is another control's business now.
  if (control_.ripGeneration == generation_) control_.ripping = false;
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
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (pcmOpen_) step([&] { pcm_->CloseConverter(); });
  if (sourceOpen_)
    step([&] {
      cd_->EndTestAndCopy();
      cd_->CloseSource();
    });
  if (encoderOpen_) step([&] { finishCode_ = encoder_->DeInit(); });
  pcmOpen_ = sourceOpen_ = encoderOpen_ = false;
  // A file that could not be completed (its tag, its header) is no success.
  if (report && failure) std::rethrow_exception(failure);
}

}  // namespace corvane
