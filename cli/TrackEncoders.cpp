#include "cli/TrackEncoders.h"

#include <exception>
#include <functional>

#include "cli/Failure.h"
#include "cli/StopSignals.h"
#include "corvane/DiscImage.h"
#include "corvane/MainLoop.h"

namespace corvane {

namespace cli {

namespace {

using End = RipSession::Outcome::End;

// A worker's Progress events, one per whole percent, to the caller's thread.
class WorkerProgress : public ProgressSink {
 public:
  explicit WorkerProgress(std::function<void(int32_t)> post) : post_(std::move(post)) {}
  void Start() { last_ = -1; }
  void Show(int32_t percent) override {
    if (percent == last_) return;
    last_ = percent;
    post_(percent);
  }
  void End() override {}

 private:
  std::function<void(int32_t)> post_;
  int32_t last_ = -1;
};

// The sheet of a disc whose one track is the whole of `bin`.
// The track keeps its number on the image, so that what the control says of it names the
// track the user knows (the hidden track, which a sheet cannot number 0, is track 1).
std::string OneTrackSheet(const std::string& bin, int32_t track) {
  const char number[] = {char('0' + track / 10 % 10), char('0' + track % 10), 0};
  std::string sheet = "FILE \"";
  return sheet.append(bin)
      .append("\" BINARY\n  TRACK ")
      .append(number)
      .append(" AUDIO\n    INDEX 01 00:00:00\n");
}

// Detaches a disc image when it goes.
struct Attached {
  char letter = 0;
  ~Attached() {
    if (!letter) return;
    try {
      corvane::DetachDiscImage(letter);
    } catch (const corvane::Error&) {
      // Gone already: nothing to release.
    }
  }
};

}  // namespace

TrackEncoders::TrackEncoders(int workers, const Args& args, const RipSettings& settings,
                             const corvane::OutputFormat& format)
    : args_(args), settings_(settings), format_(format) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

TrackEncoders::~TrackEncoders() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool TrackEncoders::HasRoom() const {
  std::lock_guard lock(mutex_);
  return waiting_.size() < kMostWaiting;
}

void TrackEncoders::Add(Job job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(job));
  ++unfinished_;
  lock.unlock();
  changed_.notify_all();
}

std::vector<TrackEncoders::Event> TrackEncoders::Take() {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.swap(events_);
  for (const Event& event : events)
    if (event.kind == Event::Kind::Ended) --unfinished_;
  news_ = false;
  return events;
}

void TrackEncoders::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return news_; });
}

size_t TrackEncoders::Unfinished() const {
  std::lock_guard lock(mutex_);
  return unfinished_;
}

void TrackEncoders::Post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    news_ = true;
  }
  changed_.notify_all();
}

void TrackEncoders::Work() {
  // Before the control: the thread's own context, which the control then serves on.
  corvane::MainLoop context(corvane::MainLoop::kOwnContext);
  size_t index = 0;
  WorkerProgress progress([&](int32_t percent) {
    Event event;
    event.index = index;
    event.percent = percent;
    Post(std::move(event));
  });
  RipSession session(progress);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      news_ = true;
    }
    changed_.notify_all();
    index = job.index;
    progress.Start();
    Event ended = Encode(session, job);
    ended.kind = Event::Kind::Ended;
    ended.index = job.index;
    job.pcm.reset();
    Post(std::move(ended));
  }
}

TrackEncoders::Event TrackEncoders::Encode(RipSession& session, Job& job) {
  Event event;
  RipSession::Outcome& outcome = event.outcome;
  OutputFile& output = *job.output;
  // A read that failed is the account, whatever else went wrong.
  const auto failed = [&](int32_t number, const std::string& text) {
    outcome = job.readFailure ? *job.readFailure : RipSession::Outcome{End::Failed, number, text};
    event.left = output.Abandon();
    return event;
  };
  if (StopSignals::Received()) {
    outcome.end = End::Stopped;
    event.left = output.Abandon();
    return event;
  }
  // A read that failed before its first sector leaves nothing to encode.
  if (job.pcm->Size() == 0) return failed(job.readFailure->number, job.readFailure->text);

  Attached image;
  try {
    const std::unique_ptr<MemoryFile> sheet = MemoryFile::Make("corvane-track.cue");
    const int32_t onImage = job.number >= 1 ? job.number : 1;
    if (!sheet || !sheet->Write(OneTrackSheet(job.pcm->Path(), onImage)))
      return failed(0, "cannot make the track's disc image in memory");
    image.letter = corvane::AttachDiscImage(sheet->Path());
    // Init after the image is attached: the control lists the drives there are then.
    session.Start(args_);
    corvane::cCorvane& control = session.Control();
    settings_.Apply(control, session.catalogue);
    const std::vector<std::string> letters = session.DriveLetters();
    int32_t drive = -1;
    for (size_t i = 0; i < letters.size(); ++i)
      if (letters[i] == std::string(1, image.letter)) drive = int32_t(i);
    if (drive < 0) return failed(0, "the track's disc image is not among the drives");
    session.Select(drive, std::string(1, image.letter));
    job.tags.Apply(control, job.number, job.tracks, format_);
    control.Tag_ISRC(job.isrc);
    control.ConvertTo(format_.Format);
    control.ConvertStartFromSec(0);
    control.ConvertLengthSec(0);

    if (!output.Direct()) StopSignals::RemoveIfEndedAtOnce(output.Path());
    outcome = session.Rip(onImage, output.Path());
    StopSignals::Forget(output.Path());
    // The image's files are let go now, not at the next track.
    control.DeInit();
    if (job.readFailure) {
      outcome = *job.readFailure;
      event.left = output.Abandon();
    } else if (outcome.end == End::Done) {
      try {
        output.Commit();
      } catch (const Failure& e) {
        // The complete file stays as it is, under its part name.
        outcome = {End::Failed, e.number, e.what()};
      }
    } else {
      event.left = output.Abandon();
    }
  } catch (const Failure& e) {
    return failed(e.number, e.what());
  } catch (const corvane::Error& e) {
    return failed(e.Number(), e.Text());
  } catch (const std::exception& e) {
    return failed(0, e.what());
  }
  return event;
}

}  // namespace cli

}  // namespace corvane
