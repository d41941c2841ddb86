// A disc image of one track of noise-like CD audio in a fresh temporary folder, attached
// as a drive for as long as the object lives. The benchmarks read and rip from it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/CdAudio.h"
#include "corvane/DiscImage.h"

namespace corvane {

class BenchDisc {
 public:
  explicit BenchDisc(uint32_t sectors, uint32_t seed = 1) {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    dir_ = mkdtemp(templ.data());
    std::vector<uint8_t> pcm(size_t(sectors) * kCdSectorBytes);
    uint32_t x = seed;
    for (uint8_t& b : pcm) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    std::ofstream wav(dir_ / "a.wav", std::ios::binary);
    auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) wav.put(char(v >> (8 * i)));
    };
    wav.write("RIFF", 4), put(uint32_t(36 + pcm.size()), 4), wav.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(2, 2), put(kCdSampleRate, 4), put(kCdBytesPerSecond, 4), put(4, 2),
        put(16, 2);
    wav.write("data", 4), put(uint32_t(pcm.size()), 4);
    wav.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    wav.close();
    corvane::CreateDiscImage(File("disc.cue"), {File("a.wav")});
    letter_ = corvane::AttachDiscImage(File("disc.cue"));
  }
  ~BenchDisc() {
    corvane::DetachDiscImage(letter_);
    std::filesystem::remove_all(dir_);
  }
  BenchDisc(const BenchDisc&) = delete;
  BenchDisc& operator=(const BenchDisc&) = delete;

  char Letter() const { return letter_; }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
  char letter_ = 0;
};

}  // namespace corvane
