// Speed and size of the Monkey's Audio compressor on real music, level by level, beside
// what `flac -8` makes of the same PCM. Audio files to use may follow the benchmark flags;
// without any, the music the tests use is taken whole.
//   ApeBench [--benchmark_...] [file ...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "corvane/CdAudio.h"
#include "platform/mac/MACDll.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr char kDefaultPiece[] = "/usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.xm";
constexpr int32_t kBlock = 8192;  // what the encoder hands over per call

// The benchmarks keep pointers to these, so a piece must stay where it is until they have run.
struct Piece {
  std::string name;
  std::vector<uint8_t> pcm;  // 44.1 kHz 16-bit stereo
  double seconds;
  uintmax_t flacBytes;
};

// Makes one shell word of any text: single quotes turn off every special character, and a quote
// inside closes the word, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Decodes the whole file into memory through a pipe from ffmpeg, so the decoding stays outside the
// timed loops.
std::vector<uint8_t> Render(const std::string& file) {
  std::string cmd = "ffmpeg -nostdin -v error -i " + Quote(file) + " -ar 44100 -ac 2 -f s16le -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run ffmpeg");
  std::vector<uint8_t> pcm;
  uint8_t buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) pcm.insert(pcm.end(), buf, buf + n);
  // ffmpeg's exit status is known only once the pipe is closed. Empty output counts as a failure
  // too, since the sizes are divided by later.
  if (pclose(p) != 0 || pcm.empty()) throw std::runtime_error("ffmpeg cannot render " + file);
  return pcm;
}

// Writes the PCM to a scratch file, has flac encode it and returns the size of the result. Both
// names are fixed, so calls sharing a folder must not overlap.
uintmax_t FlacBytes(const std::vector<uint8_t>& pcm, const fs::path& dir) {
  fs::path raw = dir / "piece.raw", flac = dir / "piece.flac";
  // The stream is a temporary that closes at the end of this statement, so the data is written out
  // before flac reads it.
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
  // Raw PCM has no header, so flac must be told the byte order, sign, channels, width and rate.
  std::string cmd =
      "flac -8 -s -f --force-raw-format --endian=little --sign=signed "
      "--channels=2 --bps=16 --sample-rate=44100 -o " +
      Quote(flac.string()) + " " + Quote(raw.string());
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("flac failed");
  uintmax_t size = fs::file_size(flac);
  fs::remove(raw);
  fs::remove(flac);
  return size;
}

// Takes one encoder from creation to destruction over the whole piece, feeding it as a rip would,
// with a shorter last block where the size is not a multiple of kBlock.
void Compress(const std::string& path, const std::vector<uint8_t>& pcm, int32_t level) {
  WAVEFORMATEX format = MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample);
  int32_t error = 0;
  APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
  if (!h || c_APECompress_Start(h, path.c_str(), &format, -1, level, nullptr, -1) != 0)
    throw std::runtime_error("cannot start " + path);
  for (size_t at = 0; at < pcm.size(); at += kBlock)
    c_APECompress_AddData(h, pcm.data() + at, int32_t(std::min<size_t>(kBlock, pcm.size() - at)));
  c_APECompress_Finish(h, nullptr, 0, 0);
  c_APECompress_Destroy(h);
}

// Each iteration writes the same file again, so the size read after the loop is that of the last
// run. The path is taken by value because the call happens long after registration.
void BM_Compress(benchmark::State& state, const Piece* piece, int32_t level, std::string out) {
  for (auto _ : state) Compress(out, piece->pcm, level);
  const double bytes = double(fs::file_size(out));
  // The library multiplies by the iterations and divides by the elapsed time: 180 seconds of music
  // compressed in 2 seconds each time gives 90.
  state.counters["x_realtime"] =
      benchmark::Counter(piece->seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ape_bytes"] = bytes;
  state.counters["flac8_bytes"] = double(piece->flacBytes);
  // Below 1 the file is smaller than FLAC's.
  state.counters["vs_flac8"] = bytes / double(piece->flacBytes);
  state.counters["ratio"] = bytes / double(piece->pcm.size());
}

// How soon a stopped rip can end: the longest single call of a rip's block size over a
// frame and a half, and the Finish of the half frame left, as a rip that is stopped there
// makes them. Neither should take more than a block's share of the frame's work.
void BM_Reaction(benchmark::State& state, const Piece* piece, int32_t level, std::string out) {
  using Clock = std::chrono::steady_clock;
  // Samples per frame at this level, times 4 bytes: level 2000 gives 294,912 bytes, which is 36
  // blocks, and level 5000 gives 4,718,592, which is 576.
  const size_t frameBytes = (level == 5000 ? 1179648 : level == 4000 ? 294912 : 73728) * 4;
  // Level 2000 thus feeds 442,368 bytes, or 54 blocks, crossing one frame boundary and stopping
  // halfway into the next frame. A shorter piece is used whole, and the division drops an
  // incomplete stereo sample.
  const size_t bytes = std::min(piece->pcm.size(), frameBytes * 3 / 2) / 4 * 4;
  // Kept outside the loop, so they hold the worst case over all iterations and not an average.
  double longest = 0, finish = 0;
  for (auto _ : state) {
    WAVEFORMATEX format = MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample);
    int32_t error = 0;
    APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
    if (!h || c_APECompress_Start(h, out.c_str(), &format, -1, level, nullptr, -1) != 0)
      throw std::runtime_error("cannot start " + out);
    for (size_t at = 0; at < bytes; at += kBlock) {
      // The clock is read around each call on its own, because the benchmark's own timing would
      // spread one slow block over the many quick ones.
      auto start = Clock::now();
      c_APECompress_AddData(h, piece->pcm.data() + at,
                            int32_t(std::min<size_t>(kBlock, bytes - at)));
      longest = std::max(longest,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Finish is timed apart from the blocks, and Destroy stays out of the figure.
    auto start = Clock::now();
    c_APECompress_Finish(h, nullptr, 0, 0);
    finish =
        std::max(finish, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    c_APECompress_Destroy(h);
  }
  state.counters["longest_block_ms"] = longest;
  state.counters["finish_ms"] = finish;
}

}  // namespace

}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  // Must come before the arguments are read: it removes the benchmark flags from argv, and what
  // remains is taken as file names.
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) files.push_back(kDefaultPiece);

  // A writable array, because mkdtemp replaces the X's in place.
  char templ[] = "/tmp/corvane-apebench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  const fs::path dir = templ;
  std::vector<Piece> pieces;
  pieces.reserve(files.size());
  for (const std::string& f : files) {
    std::vector<uint8_t> pcm = Render(f);
    // Worked out before the vector is moved into the piece, which leaves pcm without its data.
    const double seconds = double(pcm.size()) / kCdBytesPerSecond;
    pieces.push_back({fs::path(f).stem().string(), std::move(pcm), seconds, 0});
    // The FLAC size is measured from the stored copy, replacing the 0 put in above.
    pieces.back().flacBytes = FlacBytes(pieces.back().pcm, dir);
  }
  // Registration takes the address of each piece, so the vector must be complete by now and must
  // not grow afterwards. The benchmarks can share one output file because they run one after
  // another.
  for (const Piece& piece : pieces)
    for (int32_t level : {1000, 2000, 3000, 4000, 5000})
      benchmark::RegisterBenchmark(("ape/" + piece.name + "/" + std::to_string(level)).c_str(),
                                   BM_Compress, &piece, level, (dir / "out.ape").string())
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  // These two levels have the smallest and the largest frame of those BM_Reaction knows. The
  // iteration count is fixed, so each maximum is taken over the same number of runs.
  for (const Piece& piece : pieces)
    for (int32_t level : {2000, 5000})
      benchmark::RegisterBenchmark(
          ("ape_reaction/" + piece.name + "/" + std::to_string(level)).c_str(), BM_Reaction, &piece,
          level, (dir / "out.ape").string())
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes after the run because the benchmarks write out.ape here and read its size back.
  fs::remove_all(dir);
  return 0;
}
