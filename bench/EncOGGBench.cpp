// Encoding speed of the Ogg Vorbis encoder, calls by name through the loaders included:
// ten seconds of CD audio per iteration, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "corvane/CdAudio.h"
#include "encoders/EncOGG.h"

namespace corvane {

namespace {

// Two detuned tones and a little noise per channel: enough spectrum to keep the codec busy.
std::vector<uint8_t> CdAudio(double seconds) {
  std::vector<uint8_t> pcm;
  uint32_t noise = 1;
  for (long i = 0; i < long(seconds * kCdSampleRate); ++i)
    for (int c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      double t = double(i) / kCdSampleRate;
      double x = 0.4 * std::sin(2 * M_PI * (220 + c) * t) + 0.3 * std::sin(2 * M_PI * 3520 * t) +
                 0.05 * (double(noise >> 16) / 32768.0 - 1.0);
      auto s = int16_t(std::lround(x * 32767));
      pcm.push_back(uint8_t(s));
      pcm.push_back(uint8_t(uint16_t(s) >> 8));
    }
  return pcm;
}

void EncodeTenSeconds(benchmark::State& state) {
  static const std::vector<uint8_t> pcm = CdAudio(10);
  EncOGG enc;
  enc.EncoderMode(int32_t(state.range(0)));
  for (auto _ : state) {
    int32_t size = 0;
    if (enc.Init("/dev/null", kCdSampleRate, kCdChannels, kCdBitsPerSample, size) != 0) {
      state.SkipWithError("Init failed");
      break;
    }
    for (size_t at = 0; at < pcm.size(); at += size_t(size))
      enc.Encode(pcm.data() + at, int32_t(std::min(pcm.size() - at, size_t(size))));
    enc.DeInit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
  state.counters["x_realtime"] =
      benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// 1 = quality mode, 0 = bitrate mode.
BENCHMARK(EncodeTenSeconds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}  // namespace corvane

BENCHMARK_MAIN();
