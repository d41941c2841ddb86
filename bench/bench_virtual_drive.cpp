// Reading a disc image through the virtual drive the way a rip does: READ CD of 4 raw
// sectors (9,408 bytes) per pass-through command, front to back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDisc.h"
#include "corvane/CdAudio.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace {

constexpr uint32_t kSectors = 4;
constexpr uint32_t kTrackSectors = 75 * 60;  // a one-minute track

void ReadCd4Sectors(benchmark::State& state) {
  BenchDisc image(kTrackSectors);
  std::string path = std::string("\\\\.\\") + image.Letter() + ":";
  // Share mode 3 allows other readers and writers. Write access is asked for as well because the
  // pass-through control code requires it, even for reads.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                         INVALID_HANDLE_VALUE);
  std::vector<uint8_t> buffer(kSectors * kCdSectorBytes);
  // The sense bytes sit right behind the request so that one buffer serves as input and output and
  // SenseInfoOffset can point at them.
  struct {
    SCSI_PASS_THROUGH_DIRECT sptd;
    uint8_t sense[20];
  } request;
  uint32_t lba = 0;
  for (auto _ : state) {
    // Rebuilt each time, because the call writes its answer over the request.
    std::memset(&request, 0, sizeof request);
    request.sptd.Length = sizeof request.sptd;
    request.sptd.CdbLength = 12;
    request.sptd.SenseInfoLength = 14;
    request.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    request.sptd.DataTransferLength = uint32_t(buffer.size());
    request.sptd.TimeOutValue = 5;
    request.sptd.DataBuffer = buffer.data();
    request.sptd.SenseInfoOffset = sizeof request.sptd;
    // READ CD takes the block address in bytes 2 to 5, high byte first, and the sector count in
    // bytes 6 to 8; 0xF8 asks for whole 2,352-byte sectors.
    const uint8_t cdb[12] = {0xBE,
                             0,
                             uint8_t(lba >> 24),
                             uint8_t(lba >> 16),
                             uint8_t(lba >> 8),
                             uint8_t(lba),
                             0,
                             0,
                             kSectors,
                             0xF8,
                             0,
                             0};
    std::memcpy(request.sptd.Cdb, cdb, sizeof cdb);
    uint32_t returned = 0;
    // The call can succeed although the drive refused the command, so the SCSI status is checked
    // too.
    if (!DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                         sizeof request, &returned, nullptr) ||
        request.sptd.ScsiStatus != 0) {
      state.SkipWithError("READ CD failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    // Wraps before a read would pass the track's end: 4492 steps to 4496, whose read ends at 4499,
    // and then back to 0.
    lba = lba + 2 * kSectors > kTrackSectors ? 0 : lba + kSectors;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
  CloseHandle(h);
}
BENCHMARK(ReadCd4Sectors);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
