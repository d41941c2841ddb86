// A whole-track WAV rip through the public control, from a disc image attached as a drive:
// how many times faster than real time the library rips, plainly and with test and copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchDisc.h"
#include "corvane/CdAudio.h"
#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace {

constexpr int kSeconds = 60;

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

// state.range(0): test and copy (the track read twice, compared sector by sector).
void BM_RipWholeTrackToWav(benchmark::State& state) {
  BenchDisc disc(kSeconds * 75, 12345);
  char letter = disc.Letter();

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
  control.DestinationFileName(disc.File("out.wav"));
  control.TestAndCopy(state.range(0) != 0);
  for (auto _ : state) {
    events.done = false;
    control.Rip();
    loop.Run();
    if (!events.done) state.SkipWithError("the rip did not finish");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSeconds * kCdBytesPerSecond);
  state.counters["x_real_time"] = benchmark::Counter(double(kSeconds) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  control.DeInit();
}
BENCHMARK(BM_RipWholeTrackToWav)
    ->ArgName("test_and_copy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
