// The inner loops of the Monkey's Audio compressor on their own: the filter step (adapt,
// then sum) of every kernel set this processor runs, at the orders the levels use, and the
// frame checksum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/mac/ApeCrc32.h"
#include "platform/mac/ApeNNKernels.h"

namespace corvane {

namespace {

void BM_AdaptThenDot(benchmark::State& state, platform::mac::NNKernels k) {
  const int n = int(state.range(0));
  std::mt19937 random(1);
  const size_t size = size_t(n);
  std::vector<int16_t> c(size), a(size + 1), d(size + 1);
  for (auto* v : {&c, &a, &d})
    for (int16_t& x : *v) x = int16_t(random());
  int32_t sign = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(k.adaptThenDot(c.data(), a.data() + 1, d.data() + 1, n, sign));
    sign = -sign;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data(size_t(1) << 20);
  std::mt19937 random(2);
  for (uint8_t& b : data) b = uint8_t(random());
  for (auto _ : state) benchmark::DoNotOptimize(platform::mac::Crc32(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32);

}  // namespace

}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  for (const platform::mac::NNKernels& k : platform::mac::AvailableNNKernels())
    benchmark::RegisterBenchmark((std::string("adapt_then_dot/") + k.name).c_str(), BM_AdaptThenDot,
                                 k)
        ->Arg(16)
        ->Arg(256)
        ->Arg(1280);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
