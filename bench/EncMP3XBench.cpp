// How long a call through the library caller takes, and how fast the MP3 encoder runs
// (bytes per second are of input PCM: 176,400 make one second of CD audio).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvane/CdAudio.h"
#include "encoders/EncMP3X.h"
#include "encoders/cDLL.h"

namespace corvane {

static void BM_CallFuncLookupAndCall(benchmark::State& state) {
  cDLL lame;
  if (!lame.LoadDLL("lame_enc.dll")) return state.SkipWithError("LAME not found");
  lame.IsCDECL(true);
  for (auto _ : state) benchmark::DoNotOptimize(lame.CallFuncPtr("get_lame_version"));
}
BENCHMARK(BM_CallFuncLookupAndCall);

static void BM_EncodeTenSeconds(benchmark::State& state) {
  // Two detuned tones with a slow beat: enough content to keep the psychoacoustics busy.
  std::vector<uint8_t> pcm(kCdBytesPerSecond * 10);
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    double t = double(i) / kCdSampleRate;
    auto l = int16_t(9000 * std::sin(2 * M_PI * 440 * t) * (1 + std::sin(t)));
    auto r = int16_t(9000 * std::sin(2 * M_PI * 443 * t + 1) * (1 + std::cos(t)));
    pcm[4 * i] = uint8_t(l), pcm[4 * i + 1] = uint8_t(l >> 8);
    pcm[4 * i + 2] = uint8_t(r), pcm[4 * i + 3] = uint8_t(r >> 8);
  }
  std::string path = "/tmp/corvane-bench-" + std::to_string(getpid()) + ".mp3";
  EncMP3X enc;
  for (auto _ : state) {
    int32_t size = 0;
    if (enc.Init(path, kCdSampleRate, kCdChannels, kCdBitsPerSample, size) != 0)
      return state.SkipWithError("Init failed");
    for (size_t at = 0; at < pcm.size(); at += size_t(size))
      enc.Encode(pcm.data() + at, int32_t(std::min(pcm.size() - at, size_t(size))));
    enc.DeInit();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
}
BENCHMARK(BM_EncodeTenSeconds)->Unit(benchmark::kMillisecond);

}  // namespace corvane

BENCHMARK_MAIN();
