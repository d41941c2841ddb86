// A one-minute track read through the CD audio source the way the converter reads it: in
// half-second chunks of 88,200 bytes, from a disc image over each access path (the
// argument: 1 pass-through, 2 I/O control, 3 ASPI).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDisc.h"
#include "corvane/CdAudio.h"
#include "source/DecAudioCD.h"

namespace corvane {

namespace {

constexpr uint32_t kTrackSectors = 75 * 60;

void ReadTrackInHalfSeconds(benchmark::State& state) {
  BenchDisc image(kTrackSectors, 7);
  DecAudioCD cd(eDriveAccess(state.range(0)));
  int32_t drive = -1;
  for (int32_t i = 0; i < cd.DeviceCount(); ++i)
    if (cd.DeviceChar(i) == std::string(1, image.Letter())) drive = i;
  if (!cd.SelectDevice(drive)) return state.SkipWithError("no drive for the image");
  std::vector<uint8_t> chunk(88200);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (cd.OpenSource(1) != STRM_OK) return state.SkipWithError("cannot open track 1");
    int32_t code = STRM_OK;
    while (code == STRM_OK) {
      int32_t got = 0;
      code = cd.Read(chunk.data(), int32_t(chunk.size()), got);
      bytes += got;
    }
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["audio_x"] =
      benchmark::Counter(double(bytes) / kCdBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadTrackInHalfSeconds)
    ->ArgName("access")
    ->Arg(DRIVE_ACCESS_SPTI)
    ->Arg(DRIVE_ACCESS_IOCTL)
    ->Arg(DRIVE_ACCESS_ASPI)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
