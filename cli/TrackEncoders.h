// Encoders of tracks already read from the disc, on threads of their own. The disc is read
// once, track after track, on the caller's thread (a drive must not seek between tracks);
// each track's PCM, as read, goes here in memory. A worker turns it into a disc image of one
// track and rips that with a ripper control of its own, on a main context of its own, into
// the track's file: the encoders run through the control's public members only, with the
// same settings and tags, so a file is the one a single control would have made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/Args.h"
#include "cli/MemoryFile.h"
#include "cli/OutputFile.h"
#include "cli/RipSession.h"
#include "cli/RipSettings.h"
#include "cli/RipTags.h"

namespace corvane {

namespace cli {

class TrackEncoders {
 public:
  struct Job {
    size_t index = 0;    // the caller's name for the track, told back in its events
    int32_t number = 0;  // on the disc (0: the hidden track), for the tags
    int32_t tracks = 0;  // the disc's last track number, for the tags
    RipTags tags;
    std::string isrc;
    // Made (Create) by the caller; the job puts it in place or abandons it, and the caller
    // leaves it alone until the job ended.
    OutputFile* output = nullptr;
    std::unique_ptr<MemoryFile> pcm;  // the track as read: 16-bit stereo, whole sectors
    // The read failed so: what was read is encoded all the same and the file abandoned
    // (kept with --keep-partial), the job ending with this account.
    std::optional<RipSession::Outcome> readFailure;
  };
  struct Event {
    enum class Kind { Progress, Ended } kind = Kind::Progress;
    size_t index = 0;
    int32_t percent = 0;          // Progress: of the encoding
    RipSession::Outcome outcome;  // Ended
    std::string left;             // Ended: what became of a file not put in place
  };

  // Starts `workers` threads encoding to `format` with `settings`, the control's access
  // path as `args` names it. `args` and `settings` must outlive the object.
  TrackEncoders(int workers, const Args& args, const RipSettings& settings,
                const corvane::OutputFormat& format);
  // Waits for every job given to end (their Ended events are dropped).
  ~TrackEncoders();
  TrackEncoders(const TrackEncoders&) = delete;
  TrackEncoders& operator=(const TrackEncoders&) = delete;

  // Whether Add takes a job now: a few wait at most, so that a disc read faster than it is
  // encoded does not pile up in memory.
  bool HasRoom() const;
  // Queues a job; it waits for room itself when there is none.
  void Add(Job job);
  // The events since the last call, in the order they came.
  std::vector<Event> Take();
  // Returns when an event came or room opened since the last Take.
  void Wait();
  // Jobs given whose Ended event has not been taken.
  size_t Unfinished() const;

  // How many of the tracks are waiting at most.
  static constexpr size_t kMostWaiting = 2;

 private:
  void Work();
  Event Encode(RipSession& session, Job& job);
  void Post(Event event);

  const Args& args_;
  const RipSettings& settings_;
  const corvane::OutputFormat& format_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a job queued, taken or ended, an event posted
  std::deque<Job> waiting_;
  std::vector<Event> events_;
  size_t unfinished_ = 0;
  bool closing_ = false;
  bool news_ = false;  // since the last Take
  std::vector<std::thread> threads_;
};

}  // namespace cli

}  // namespace corvane
