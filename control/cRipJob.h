// One rip: a track of the control's CD source through the converter into the chosen
// encoder, block by block, yielding to the host between blocks. Runs inside the control's
// start timer tick, to its end; reports through the control's events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/cCorvaneImpl.h"
#include "control/cTrackChecksums.h"

namespace corvane {

class cRipJob {
 public:
  // The rip the control's last accepted Rip asked for.
  explicit cRipJob(cCorvane::Impl& control);
  // Throws nothing but what the host's Error handler throws: every failure, whatever a
  // handler of the host threw among them, becomes an Error event.
  void Run();

 private:
  enum class End { Finished, Refused, Cancelled, Interrupted, ConversionFailed, ReadFailed };
  // Which read of the track runs: the only one, or the test or the copy of test and copy.
  enum class Pass { Only, Test, Copy };
  // What the rip is doing: a failure that escapes is reported under the step's number.
  enum class Step { Start, Open, Convert, InitEncoder, Encode, Finish, Event };

  void RunRip();
  // The test read of test and copy: the track (or range) from the source, block by block,
  // into nothing but its CRC.
  End TestPass();
  End BlockLoop();
  // Where the checksums begin: the track's length and its place on the disc.
  void StartChecksums();
  // Closes what this rip opened, in the order converter, source, encoder. Every step runs;
  // with `report`, the first failure among them is thrown afterwards.
  void Close(bool report = false);
  // The rip is over before its last event is raised: that event's handler may start the
  // next rip.
  void Over();
  void Fail(int32_t number, const std::string& text);
  // Reports the exception in flight (from inside a catch block) and ends the rip.
  void Failed();
  void RaiseProgress(int32_t percent);
  int32_t Percent() const;
  // Bytes the rip range still takes after `done`; INT64_MAX without a range.
  int64_t RangeRoom(int64_t done) const;
  std::string Track() const { return std::to_string(trackNumber_); }
  // The text of the failures of a step, and with a code ("Track 2, code 9").
  std::string StepText(Step step, int32_t code = 0) const;

  cCorvane::Impl& control_;
  uint64_t generation_;
  std::shared_ptr<DecAudioCD> cd_;
  std::shared_ptr<cPCM> pcm_;
  std::shared_ptr<IEncoder> encoder_;
  int32_t trackNumber_ = 0;
  Step step_ = Step::Start;
  bool over_ = false;
  bool pcmOpen_ = false;
  bool sourceOpen_ = false;
  bool encoderOpen_ = false;
  int32_t refusedCode_ = 0;
  int32_t finishCode_ = 0;    // the encoder's DeInit answer
  int32_t readStartSec_ = 0;  // where in the track reading began
  int64_t encoded_ = 0;       // bytes handed to the encoder
  std::vector<uint8_t> buffer_;
  static constexpr std::chrono::milliseconds kYieldPeriod{4};
  std::chrono::steady_clock::time_point lastYield_{};  // the first block yields
  Pass pass_ = Pass::Only;
  cTrackChecksums checksums_;  // of what the encoder was handed
  uint32_t testCrc_ = 0;
};

}  // namespace corvane
