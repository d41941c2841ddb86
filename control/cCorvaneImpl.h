// The ripper control's state and the few things every part of it shares: raising events
// and the test that the worker objects exist. Internal: hosts see only corvane/cCorvane.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "corvane/OutputFormats.h"
#include "corvane/cCallback.h"
#include "corvane/cCorvane.h"
#include "encoders/IEncoder.h"
#include "encoders/mdlACM.h"
#include "platform/loop/EventContext.h"
#include "platform/loop/OneShotTimer.h"
#include "source/DecAudioCD.h"
#include "source/cPCM.h"
#include "source/cSoundSTRM.h"

namespace corvane {

// Workers are shared so that a rip keeps what it uses alive when the host calls DeInit or
// Init, or destroys the control, from inside one of the rip's events.
struct CORVANE_LOCAL cCorvane::Impl : cCallback, std::enable_shared_from_this<cCorvane::Impl> {
  explicit Impl(cCorvaneEvents* sink);

  // The encoder of each output format, by its number (formats that share an encoder share
  // it here), made by Init from the format table (control/OutputFormats.cpp).
  std::map<int32_t, std::shared_ptr<IEncoder>> encoders;
  std::shared_ptr<DecAudioCD> cd;
  cSoundSTRM* strm = nullptr;  // cd seen as its stream
  std::shared_ptr<cPCM> pcm;
  std::shared_ptr<IEncoder> encoder;  // of the running or last rip
  bool cancel = false;
  int32_t deviceIndex = 0;
  eDriveAccess driveAccess = DRIVE_ACCESS_AUTO;  // for the next Init
  int32_t trackNumber = 0;
  std::string destination;
  std::string tagArtist, tagAlbum, tagTitle, tagSongYear, tagGenre, tagComment, tagTrackNumber,
      tagIsrc;
  bool wavHeader = false;
  // Failed reads the running or last rip tried again.
  int32_t readRetries = 0;
  int32_t startSec = 0;
  int32_t lengthSec = 0;
  // Kept whole: a value outside 1 to 6 must not become a valid one.
  int32_t convertTo = 0;
  int32_t readOffset = 0;
  bool testAndCopy = false;
  int32_t testAndCopyRetries = 16;
  // What the last rip that ended with Done read.
  TrackChecksums lastChecksums;
  TestAndCopyResult lastTestAndCopy;

  // The compression manager's catalogue of this control alone: its listing filter and its
  // WAV writer's searches are no other control's. Lives as long as the control.
  std::shared_ptr<mdlACM::Catalogue> catalogue = std::make_shared<mdlACM::Catalogue>();

  cCorvaneEvents* events;  // nullptr once the control is gone
  platform::EventContext context;
  platform::OneShotTimer startTimer;
  // From Rip until the rip's last event: a rip is running as soon as Rip returns.
  bool ripping = false;
  // Bumped by Init, DeInit and the control's end: a rip started under another value stops.
  uint64_t generation = 0;
  // The generation the running rip was asked for under; after Init or DeInit a new rip may
  // be asked for, whatever became of the old one.
  uint64_t ripGeneration = 0;

  // The converter's observer: the audio passes unchanged.
  void Samples(std::span<int16_t>, int32_t, int16_t) override {}

  bool Initialised() const { return cd != nullptr; }
  // Makes the encoder of every format, in the table's order; one that fails stops it there.
  void MakeEncoders();
  // nullptr when the format has none (a number that is no format, or an Init that failed).
  std::shared_ptr<IEncoder> EncoderOf(int32_t format) const;
  template <typename Encoder>
  std::shared_ptr<Encoder> EncoderAs(eConvertTo format) const {
    return std::dynamic_pointer_cast<Encoder>(EncoderOf(format));
  }
  // corvane::Error ERR_NOT_INIT before Init and after DeInit.
  void RequireInit() const;

  void RaiseProgress(int32_t percent);
  void RaiseDone();
  void RaiseAborted();
  void RaiseError(int32_t number, const std::string& text);
  void RaiseTagCodecs(const std::string& name);
  void RaiseTagFormats(const std::string& description);
};

}  // namespace corvane
