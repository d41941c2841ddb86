// corvane rip: one track of a drive to a file, through the ripper control's public members
// only, with a progress bar on a terminal. Ctrl-C cancels the rip.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/RipSettings.h"
#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace {

struct FormatName {
  const char* name;
  corvane::eConvertTo format;
};

const FormatName kFormats[] = {
    {"wav", corvane::CONVERT_TO_WAV}, {"acm", corvane::CONVERT_TO_ACM},
    {"mp3", corvane::CONVERT_TO_MP3}, {"wma", corvane::CONVERT_TO_WMA},
    {"ogg", corvane::CONVERT_TO_OGG}, {"ape", corvane::CONVERT_TO_APE},
};

struct TagOption {
  const char* option;
  void (corvane::cCorvane::*put)(const std::string&);
};

const TagOption kTags[] = {
    {"--artist", &corvane::cCorvane::Tag_Artist},
    {"--album", &corvane::cCorvane::Tag_Album},
    {"--title", &corvane::cCorvane::Tag_Title},
    {"--year", &corvane::cCorvane::Tag_SongYear},
    {"--genre", &corvane::cCorvane::Tag_Genre},
    {"--comment", &corvane::cCorvane::Tag_Comment},
    {"--tracknumber", &corvane::cCorvane::Tag_TrackNumber},
};

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  // A second Ctrl-C ends the program the usual way.
  std::signal(SIGINT, SIG_DFL);
}

constexpr int kBarWidth = 30;

// Shows the rip's progress and remembers how it ended.
class RipEvents : public corvane::cCorvaneEvents {
 public:
  explicit RipEvents(corvane::MainLoop& loop)
      : loop_(loop), terminal_(isatty(fileno(stdout)) != 0) {}

  // The rip begins: `audioSeconds` of the track stand for 100 %, of which the first
  // `skippedSeconds` are not read.
  void Start(corvane::cCorvane& ripping, double audioSeconds, double skippedSeconds) {
    control_ = &ripping;
    audio_seconds_ = audioSeconds;
    skipped_seconds_ = skippedSeconds;
    started_ = std::chrono::steady_clock::now();
  }

  enum class Outcome { Running, Done, Aborted, Failed } outcome = Outcome::Running;
  int32_t error_number = 0;
  std::string error_text;
  cli::CatalogueEvents catalogue;

  void TagCodecs(const std::string& name) override { catalogue.tags.push_back(name); }
  void TagFormats(const std::string& description) override {
    catalogue.formats.push_back(description);
  }

  void Progress(int32_t percent) override {
    if (interrupted && control_) control_->Cancel();
    if (terminal_)
      DrawBar(percent);
    else if (percent > last_percent_)
      std::printf("%d%%\n", percent);
    last_percent_ = std::max(last_percent_, percent);
    std::fflush(stdout);
  }
  void Done() override { End(Outcome::Done); }
  void Aborted() override { End(Outcome::Aborted); }
  void Error(int32_t number, const std::string& text) override {
    // An error outside a rip (Init, the drive) ends the command as well.
    error_number = number;
    error_text = text;
    End(Outcome::Failed);
  }

 private:
  void DrawBar(int32_t percent) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    double done = percent / 100.0 * audio_seconds_ - skipped_seconds_;
    int filled = percent * kBarWidth / 100;
    std::printf("\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                std::string(size_t(kBarWidth - filled), ' ').c_str(), percent);
    if (seconds > 0 && done > 0) std::printf("  %5.1fx", done / seconds);
  }
  void End(Outcome how) {
    if (terminal_ && last_percent_ >= 0) std::printf("\n");
    outcome = how;
    loop_.Quit();
  }

  corvane::MainLoop& loop_;
  corvane::cCorvane* control_ = nullptr;
  double audio_seconds_ = 0;
  double skipped_seconds_ = 0;
  bool terminal_;
  std::chrono::steady_clock::time_point started_;
  int32_t last_percent_ = -1;
};

corvane::eConvertTo FormatOf(const std::string& name) {
  for (const FormatName& f : kFormats)
    if (name == f.name) return f.format;
  throw cli::UsageError("--format takes wav, acm, mp3, wma, ogg or ape, not \"" + name + "\"");
}

std::string Required(cli::Args& args, const std::string& option) {
  if (!args.Has(option)) throw cli::UsageError(option + " is required");
  return args.Value(option);
}

int Rip(cli::Args& args, const cli::Globals& globals) {
  bool chosen = args.Has("--drive");
  long drive = args.Number("--drive", 0, 0, 25);
  if (!args.Has("--track")) throw cli::UsageError("--track is required");
  long track = args.Number("--track", 0, 1, 99);
  corvane::eConvertTo format = FormatOf(Required(args, "--format"));
  std::string output = Required(args, "--output");
  long start = args.Number("--start", 0, 0, 24 * 3600);
  long length = args.Number("--length", 0, 0, 24 * 3600);
  std::vector<std::pair<const TagOption*, std::string>> tags;
  for (const TagOption& tag : kTags)
    if (args.Has(tag.option)) tags.emplace_back(&tag, args.Value(tag.option));
  const cli::RipSettings settings(args, format);
  if (!args.Rest().empty()) throw cli::UsageError("unexpected words after the options");

  cli::AttachedImages images(globals.images);

  corvane::MainLoop loop;
  RipEvents events(loop);
  corvane::cCorvane control(&events);
  auto failed = [&] {
    std::fprintf(stderr, "corvane rip: %s (error %d)\n", events.error_text.c_str(),
                 events.error_number);
    return 1;
  };
  if (control.Init() != 0) return failed();
  settings.Apply(control, events.catalogue);
  // Without --drive, the first image named on the command line is the disc meant.
  if (!chosen && !images.Letters().empty()) {
    std::vector<std::string> drives = control.GetDevices();
    for (size_t i = 0; i < drives.size(); ++i)
      if (drives[i].rfind(std::string(1, images.Letters().front()) + ":", 0) == 0) drive = long(i);
  }
  control.DeviceIndex(int32_t(drive));
  if (events.outcome == RipEvents::Outcome::Failed) return failed();

  // What the percentages stand for, to tell the speed from them.
  double track_seconds = control.TrackLengthX(int32_t(track));
  // A range's percentages count from its start; a plain start counts from the track's.
  double skipped = length == 0 && start < track_seconds ? double(start) : 0.0;
  double audio = length > 0 ? double(length) : track_seconds;
  events.Start(control, audio, skipped);

  control.TrackNumber(int32_t(track));
  control.DestinationFileName(output);
  control.ConvertTo(format);
  control.ConvertStartFromSec(int32_t(start));
  control.ConvertLengthSec(int32_t(length));
  for (auto& [tag, text] : tags) (control.*tag->put)(text);

  auto previous = std::signal(SIGINT, OnInterrupt);
  control.Rip();
  loop.Run();
  std::signal(SIGINT, previous);

  switch (events.outcome) {
    case RipEvents::Outcome::Done:
      std::printf("%s\n", output.c_str());
      return 0;
    case RipEvents::Outcome::Aborted:
      std::fprintf(stderr, "corvane rip: cancelled; %s holds what was ripped\n", output.c_str());
      return 130;
    default:
      return failed();
  }
}

const cli::Registrar kRegistrar({
    "rip",
    "rip [--drive N] --track T --format wav|acm|mp3|wma|ogg|ape --output PATH [--start SEC] "
    "[--length SEC] [--artist S] [--album S] [--title S] [--year S] [--genre S] [--comment S] "
    "[--tracknumber S]" +
        cli::RipSettings::Usage() +
        "\n      (--mp3-vbr defaults to abr with --mp3-abr-bitrate, to rh with the other VBR "
        "options, to off with --mp3-bitrate)",
    Rip,
});

}  // namespace

}  // namespace corvane
