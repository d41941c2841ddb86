// The lookup's reads of a disc through each access path of the drive control stack: the
// disc ID (one READ TOC) and the table of tracks (TEST UNIT READY and READ TOC), and one
// READ CD of 4 raw sectors, the command a rip sends most.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchDisc.h"
#include "corvane/CdAudio.h"
#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "drivectl/mdlMMC.h"

namespace corvane {

namespace {

// The drive ID of the image on the path asked for (0 pass-through, 1 ASPI).
std::string Open(benchmark::State& state, const BenchDisc& disc) {
  cCDROM::Create();
  clsManager manager;
  bool aspi = state.range(0) != 0;
  if (!manager.Init(aspi) || cCDROM::Shared()->ASPIChosen() != aspi) {
    state.SkipWithError("the path is not there");
    return {};
  }
  state.SetLabel(aspi ? "ASPI" : "pass-through");
  return manager.DrvChr2DrvID(std::string(1, disc.Letter()));
}

void DiscID(benchmark::State& state) {
  BenchDisc disc(75 * 60);
  std::string id = Open(state, disc);
  for (auto _ : state) benchmark::DoNotOptimize(CalcDiscID(id));
  cCDROM::Release();
}
BENCHMARK(DiscID)->Arg(0)->Arg(1);

void TrackTable(benchmark::State& state) {
  BenchDisc disc(75 * 60);
  std::string id = Open(state, disc);
  for (auto _ : state) benchmark::DoNotOptimize(ReadTOCTable(id));
  cCDROM::Release();
}
BENCHMARK(TrackTable)->Arg(0)->Arg(1);

void ReadCd4Sectors(benchmark::State& state) {
  BenchDisc disc(75 * 60);
  std::string id = Open(state, disc);
  std::vector<uint8_t> buffer(4 * kCdSectorBytes);
  uint32_t lba = 0;
  auto transport = cCDROM::Shared();
  for (auto _ : state) {
    const uint8_t cdb[12] = {0xBE,
                             0,
                             uint8_t(lba >> 24),
                             uint8_t(lba >> 16),
                             uint8_t(lba >> 8),
                             uint8_t(lba),
                             0,
                             0,
                             4,
                             0xF8,
                             0,
                             0};
    if (!transport->ExecCMD(id, cdb, sizeof cdb, false, cCDROM::DIR_IN, buffer.data(),
                            uint32_t(buffer.size()), 5)) {
      state.SkipWithError("READ CD failed");
      break;
    }
    lba = (lba + 4) % (75 * 60 - 4);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
  cCDROM::Release();
}
BENCHMARK(ReadCd4Sectors)->Arg(0)->Arg(1);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
