// A whole-track WAV rip through the public control, from a disc image attached as a drive:
// how many times faster than real time the library rips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/DiscImage.h"
#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kBytesPerSecond = 176400;

struct Events : corvane::cCorvaneEvents {
  corvane::MainLoop* loop = nullptr;
  bool done = false;
  void Done() override {
    done = true;
    loop->Quit();
  }
  void Aborted() override { loop->Quit(); }
  void Error(int32_t, const std::string& text) override {
    std::fprintf(stderr, "rip failed: %s\n", text.c_str());
    loop->Quit();
  }
};

void WriteWav(const std::string& path, int seconds) {
  std::vector<uint8_t> pcm(size_t(seconds) * kBytesPerSecond);
  uint32_t x = 12345;
  for (auto& b : pcm) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  auto put = [](std::ofstream& o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o.put(char(v >> (8 * i)));
  };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  put(o, uint32_t(36 + pcm.size()), 4);
  o.write("WAVEfmt ", 8);
  put(o, 16, 4), put(o, 1, 2), put(o, 2, 2), put(o, 44100, 4), put(o, kBytesPerSecond, 4);
  put(o, 4, 2), put(o, 16, 2);
  o.write("data", 4);
  put(o, uint32_t(pcm.size()), 4);
  o.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

void BM_RipWholeTrackToWav(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "corvane-bench-rip";
  fs::create_directories(dir);
  WriteWav((dir / "t1.wav").string(), kSeconds);
  corvane::CreateDiscImage((dir / "disc.cue").string(), {(dir / "t1.wav").string()});
  char letter = corvane::AttachDiscImage((dir / "disc.cue").string());

  corvane::MainLoop loop;
  Events events;
  events.loop = &loop;
  corvane::cCorvane control(&events);
  control.Init();
  std::vector<std::string> drives = control.GetDevices();
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i][0] == letter) control.SelectDevice(int32_t(i));
  control.TrackNumber(1);
  control.ConvertTo(corvane::CONVERT_TO_WAV);
  control.DestinationFileName((dir / "out.wav").string());
  for (auto _ : state) {
    events.done = false;
    control.Rip();
    loop.Run();
    if (!events.done) state.SkipWithError("the rip did not finish");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSeconds * kBytesPerSecond);
  state.counters["x_real_time"] = benchmark::Counter(double(kSeconds) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  control.DeInit();
  corvane::DetachDiscImage(letter);
  fs::remove_all(dir);
}
BENCHMARK(BM_RipWholeTrackToWav)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
