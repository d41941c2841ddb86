// A one-minute track read through the CD audio source the way the converter reads it: in
// half-second chunks of 88,200 bytes, over the pass-through path and a disc image.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/DiscImage.h"
#include "source/DecAudioCD.h"

namespace {

constexpr uint32_t kTrackSectors = 75 * 60;

struct Image {
  std::filesystem::path dir;
  char letter = 0;
  Image() {
    char templ[] = "/tmp/corvane-bench-XXXXXX";
    dir = mkdtemp(templ);
    std::vector<uint8_t> pcm(size_t(kTrackSectors) * 2352);
    uint32_t x = 7;
    for (uint8_t& b : pcm) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    std::ofstream wav(dir / "a.wav", std::ios::binary);
    auto put32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    wav.write("RIFF", 4), put32(uint32_t(36 + pcm.size())), wav.write("WAVEfmt ", 8);
    put32(16), put16(1), put16(2), put32(44100), put32(176400), put16(4), put16(16);
    wav.write("data", 4), put32(uint32_t(pcm.size()));
    wav.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    wav.close();
    corvane::CreateDiscImage((dir / "disc.cue").string(), {(dir / "a.wav").string()});
    letter = corvane::AttachDiscImage((dir / "disc.cue").string());
  }
  ~Image() {
    corvane::DetachDiscImage(letter);
    std::filesystem::remove_all(dir);
  }
};

void ReadTrackInHalfSeconds(benchmark::State& state) {
  Image image;
  DecAudioCD cd;
  int32_t drive = -1;
  for (int32_t i = 0; i < cd.DeviceCount(); ++i)
    if (cd.DeviceChar(i) == std::string(1, image.letter)) drive = i;
  if (!cd.SelectDevice(drive)) return state.SkipWithError("no drive for the image");
  std::vector<uint8_t> chunk(88200);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (cd.OpenSource("1") != STRM_OK) return state.SkipWithError("cannot open track 1");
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
      benchmark::Counter(double(bytes) / 176400, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadTrackInHalfSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
