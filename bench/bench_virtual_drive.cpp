// Reading a disc image through the virtual drive the way a rip does: READ CD of 4 raw
// sectors (9,408 bytes) per pass-through command, front to back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/DiscImage.h"
#include "platform/devices/DeviceIo.h"

namespace {

constexpr uint32_t kSectors = 4;
constexpr uint32_t kTrackSectors = 75 * 60;  // a one-minute track

// A disc image of one minute of noise-like audio in a fresh temporary folder.
struct Image {
  std::filesystem::path dir;
  char letter = 0;
  Image() {
    char templ[] = "/tmp/corvane-bench-XXXXXX";
    dir = mkdtemp(templ);
    std::vector<uint8_t> pcm(size_t(kTrackSectors) * 2352);
    uint32_t x = 1;
    for (uint8_t& b : pcm) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    std::ofstream wav(dir / "a.wav", std::ios::binary);
    auto put32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    wav.write("RIFF", 4), put32(uint32_t(36 + pcm.size())), wav.write("WAVEfmt ", 8);
    put32(16), put16(1), put16(2), put32(44100), put32(176400), put16(4), put16(16);
    wav.write("data", 4), put32(uint32_t(pcm.size()));
    wav.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    wav.close();
    corvane::CreateDiscImage((dir / "a.cue").string(), {(dir / "a.wav").string()});
    letter = corvane::AttachDiscImage((dir / "a.cue").string());
  }
  ~Image() {
    corvane::DetachDiscImage(letter);
    std::filesystem::remove_all(dir);
  }
};

void ReadCd4Sectors(benchmark::State& state) {
  Image image;
  std::string path = std::string("\\\\.\\") + image.letter + ":";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                         INVALID_HANDLE_VALUE);
  std::vector<uint8_t> buffer(kSectors * 2352);
  struct {
    SCSI_PASS_THROUGH_DIRECT sptd;
    uint8_t sense[20];
  } request;
  uint32_t lba = 0;
  for (auto _ : state) {
    std::memset(&request, 0, sizeof request);
    request.sptd.Length = sizeof request.sptd;
    request.sptd.CdbLength = 12;
    request.sptd.SenseInfoLength = 14;
    request.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    request.sptd.DataTransferLength = uint32_t(buffer.size());
    request.sptd.TimeOutValue = 5;
    request.sptd.DataBuffer = buffer.data();
    request.sptd.SenseInfoOffset = sizeof request.sptd;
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
    if (!DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                         sizeof request, &returned, nullptr) ||
        request.sptd.ScsiStatus != 0) {
      state.SkipWithError("READ CD failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    lba = lba + 2 * kSectors > kTrackSectors ? 0 : lba + kSectors;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
  CloseHandle(h);
}
BENCHMARK(ReadCd4Sectors);

}  // namespace

BENCHMARK_MAIN();
