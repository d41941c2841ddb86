// How fast WMA files are made from CD audio: ten seconds of a two-tone signal with noise,
// fed in the rip job's 8,192-byte blocks, per codec format.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "corvane/CdAudio.h"
#include "encoders/EncWMA.h"

namespace corvane {

namespace {

std::vector<uint8_t> CdAudio(double seconds) {
  std::vector<uint8_t> pcm(size_t(seconds * kCdSampleRate) * 4);
  std::mt19937 noise(7);
  std::uniform_int_distribution<int> hiss(-400, 400);
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    double t = double(i) / kCdSampleRate;
    for (int ch = 0; ch < 2; ++ch) {
      double v = 9000 * std::sin(2 * M_PI * (ch ? 440 : 330) * t) +
                 4000 * std::sin(2 * M_PI * 1760 * t) + hiss(noise);
      auto s = int16_t(v);
      pcm[4 * i + 2 * ch] = uint8_t(s);
      pcm[4 * i + 2 * ch + 1] = uint8_t(uint16_t(s) >> 8);
    }
  }
  return pcm;
}

void BM_EncodeTenSeconds(benchmark::State& state) {
  static const std::vector<uint8_t> pcm = CdAudio(10);
  std::filesystem::path path = std::filesystem::temp_directory_path() / "corvane-bench.wma";
  EncWMA enc;
  if (!enc.SelectFormat(int32_t(state.range(0)), int32_t(state.range(1)))) {
    state.SkipWithError("no such format");
    return;
  }
  state.SetLabel(enc.codecname(int32_t(state.range(0))) + ", " +
                 enc.CodecFormatName(int32_t(state.range(0)), int32_t(state.range(1))));
  for (auto _ : state) {
    int32_t block = 0;
    if (enc.Init(path, kCdSampleRate, kCdChannels, kCdBitsPerSample, block) != 0) {
      state.SkipWithError("Init failed");
      break;
    }
    for (size_t at = 0; at < pcm.size(); at += size_t(block))
      enc.Encode(pcm.data() + at, int32_t(std::min(pcm.size() - at, size_t(block))));
    enc.DeInit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
  std::filesystem::remove(path);
}
// First codec: 320 kbps 48 kHz, 128 kbps 44 kHz, 24 kbps 8 kHz; second codec at 128 kbps.
BENCHMARK(BM_EncodeTenSeconds)
    ->Args({0, 0})
    ->Args({0, 7})
    ->Args({0, 28})
    ->Args({1, 7})
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
