// What a host pays to learn what a disc says of itself, through the public control: the
// pregaps of 20 tracks of four minutes (each found by halving in the Q sub-channel, the
// disc's catalogue frames in the way), and its CD-Text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/CdAudio.h"
#include "corvane/DiscImage.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace {

constexpr int kTracks = 20;
constexpr int kTrackSeconds = 240;

// 20 tracks, every one after the first with two seconds of INDEX 00, a title and a
// performer each, a catalogue number.
class GapDisc {
 public:
  GapDisc() {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    std::ofstream bin(dir_ / "disc.bin", std::ios::binary);
    std::vector<char> second(kCdBytesPerSecond);
    uint32_t x = 7;
    for (char& b : second) b = char((x = x * 1664525u + 1013904223u) >> 24);
    for (int s = 0; s < kTracks * kTrackSeconds; ++s) bin.write(second.data(), kCdBytesPerSecond);
    bin.close();
    std::ofstream cue(dir_ / "disc.cue");
    cue << "CATALOG 4006381333931\nTITLE \"Album\"\nPERFORMER \"Band\"\n"
        << "FILE \"disc.bin\" BINARY\n";
    for (int t = 1; t <= kTracks; ++t) {
      int start = (t - 1) * kTrackSeconds;
      char line[160];
      std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    TITLE \"Track %d\"\n", t, t);
      cue << line << "    PERFORMER \"Band\"\n";
      if (t > 1) {
        std::snprintf(line, sizeof line, "    INDEX 00 %02d:%02d:00\n", (start - 2) / 60,
                      (start - 2) % 60);
        cue << line;
      }
      std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:00\n", start / 60, start % 60);
      cue << line;
    }
    cue.close();
    letter_ = AttachDiscImage((dir_ / "disc.cue").string());
  }
  ~GapDisc() {
    DetachDiscImage(letter_);
    std::filesystem::remove_all(dir_);
  }
  char Letter() const { return letter_; }

 private:
  std::filesystem::path dir_;
  char letter_ = 0;
};

void Select(cCorvane& control, char letter) {
  control.Init();
  std::vector<std::string> drives = control.GetDevices();
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i][0] == letter) control.SelectDevice(int32_t(i));
}

void BM_PregapsOfTwentyTracks(benchmark::State& state) {
  GapDisc disc;
  cCorvane control;
  Select(control, disc.Letter());
  for (auto _ : state) {
    int32_t frames = 0;
    for (int t = 1; t <= kTracks; ++t) frames += control.TrackPregap(t);
    if (frames != (kTracks - 1) * 150) state.SkipWithError("wrong pregaps");
    benchmark::DoNotOptimize(frames);
  }
  state.counters["tracks/s"] =
      benchmark::Counter(kTracks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PregapsOfTwentyTracks)->Unit(benchmark::kMillisecond);

void BM_TitlesAndPerformersOfTwentyTracks(benchmark::State& state) {
  GapDisc disc;
  cCorvane control;
  Select(control, disc.Letter());
  for (auto _ : state) {
    size_t letters = 0;
    for (int t = 0; t <= kTracks; ++t)
      letters +=
          control.CDText(t, CDTEXT_TITLE).size() + control.CDText(t, CDTEXT_PERFORMER).size();
    benchmark::DoNotOptimize(letters);
  }
}
BENCHMARK(BM_TitlesAndPerformersOfTwentyTracks)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
