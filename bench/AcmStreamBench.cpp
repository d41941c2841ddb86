// Conversion speed of the compression manager's streams, in CD audio taken per second:
// the rip path hands 8,000-byte blocks to one stream, carrying what a block codec leaves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "corvane/CdAudio.h"
#include "platform/acm/Acm.h"

namespace corvane {

namespace {

// Ten seconds of a two-tone chord with a little noise, as 44.1 kHz 16-bit stereo.
std::vector<uint8_t> Chord() {
  // 441,000 stereo samples of 4 bytes each make 1,764,000 bytes.
  std::vector<uint8_t> pcm(441000 * 4);
  uint32_t noise = 1;
  for (size_t i = 0; i < 441000; ++i) {
    // The generator starts from a fixed seed and relies on unsigned wrap-around, so each run
    // converts identical samples.
    noise = noise * 1664525 + 1013904223;
    double t = double(i) / kCdSampleRate;
    // The noise term stays within 2,048 either way, so the sum never passes 17,048 and the casts
    // to 16 bits cannot overflow.
    double v = 9000 * std::sin(2 * M_PI * 440 * t) + 6000 * std::sin(2 * M_PI * 660 * t) +
               double(int32_t(noise >> 16) - 32768) / 16;
    // Truncation goes toward zero on both sides of it, so the right channel is the exact negative
    // of the left.
    int16_t l = int16_t(v), r = int16_t(-v);
    std::memcpy(&pcm[i * 4], &l, 2);
    std::memcpy(&pcm[i * 4 + 2], &r, 2);
  }
  return pcm;
}

// The destination record of a format the manager lists, found by tag and description.
std::vector<uint8_t> Listed(uint16_t tag, const std::string& description) {
  struct Search {
    uint16_t tag;
    std::string description;
    std::vector<uint8_t> record;
  } search{tag, description, {}};
  // Larger than WAVEFORMATEX because compressed formats append fields of their own after it.
  std::vector<uint8_t> buffer(64);
  WAVEFORMATEX filter = MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample);
  std::memcpy(buffer.data(), &filter, sizeof filter);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = uint32_t(buffer.size());
  // The callback is a plain function pointer, so the lambda can capture nothing and gets the
  // address of search through the instance argument.
  acmFormatEnumA(
      nullptr, &details,
      [](HACMDRIVERID, ACMFORMATDETAILS* d, DWORD_PTR instance, uint32_t) -> BOOL {
        auto s = reinterpret_cast<Search*>(instance);
        // Neither key is enough alone: tag 1 is looked up with three descriptions, and "44.100
        // kHz, 4 Bit, Stereo" is asked for under both 0x11 and 2.
        if (d->dwFormatTag == s->tag && s->description == d->szFormat) {
          auto bytes = reinterpret_cast<const uint8_t*>(d->pwfx);
          // The bytes are copied out because the details point at a buffer local to this function.
          s->record.assign(bytes, bytes + d->cbwfx);
        }
        // Nonzero keeps the enumeration going, so a later match would replace an earlier one.
        return 1;
      },
      DWORD_PTR(&search), 0);
  return search.record;
}

// Opening, preparing and closing the stream lie inside the timed loop along with the conversion;
// finding the format does not.
void Convert(benchmark::State& state, uint16_t tag, const char* description) {
  // Built by the first benchmark to run and shared by the later ones.
  static const std::vector<uint8_t> chord = Chord();
  WAVEFORMATEX cd = MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample);
  std::vector<uint8_t> to = Listed(tag, description);
  if (to.empty()) {
    state.SkipWithError("format not listed");
    return;
  }
  const uint32_t capacity = 65536;
  for (auto _ : state) {
    HACMSTREAM s = nullptr;
    if (acmStreamOpen(&s, nullptr, &cd, reinterpret_cast<const WAVEFORMATEX*>(to.data()), nullptr,
                      0, 0, 0)) {
      state.SkipWithError("stream refused");
      return;
    }
    uint32_t room = 0;
    // Sized for a full source buffer, so the output of the shorter conversions below fits too.
    acmStreamSize(s, capacity, &room, ACM_STREAMSIZEF_SOURCE);
    std::vector<uint8_t> source(capacity), destination(room);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source.data();
    h.cbSrcLength = capacity;
    h.pbDst = destination.data();
    h.cbDstLength = room;
    acmStreamPrepareHeader(s, &h, 0);
    uint32_t carried = 0;
    size_t produced = 0;
    // 1,764,000 bytes make 220 full blocks and a last one of 4,000.
    for (size_t at = 0; at < chord.size(); at += 8000) {
      uint32_t take = uint32_t(std::min<size_t>(8000, chord.size() - at));
      std::memcpy(source.data() + carried, chord.data() + at, take);
      h.cbSrcLength = carried + take;
      // Block alignment lets the stream leave an incomplete codec block unread, and
      // cbSrcLengthUsed tells how far it got.
      acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
      carried = h.cbSrcLength - h.cbSrcLengthUsed;
      // The rest moves to the front, where the next block is appended: if 6,000 of 8,000 bytes
      // were used, 2,000 stay and the next call offers 10,000. The ranges can overlap, hence
      // memmove.
      std::memmove(source.data(), source.data() + h.cbSrcLengthUsed, carried);
      produced += h.cbDstLengthUsed;
    }
    h.cbSrcLength = carried;
    // The last call drops the block alignment, so that the remaining tail is converted as well.
    acmStreamConvert(s, &h, ACM_STREAMCONVERTF_END);
    produced += h.cbDstLengthUsed;
    benchmark::DoNotOptimize(produced);
    // The header must be unprepared with the source length it was prepared with, and the loop has
    // changed that.
    h.cbSrcLength = capacity;
    acmStreamUnprepareHeader(s, &h, 0);
    acmStreamClose(s, 0);
  }
  // Counts source bytes, not output, so the figures of different formats can be compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chord.size()));
}

}  // namespace

// Source and destination formats are equal here, which shows the cost of the stream calls without
// a change of format.
BENCHMARK_CAPTURE(Convert, PcmSameFormat, 1, "44.100 kHz, 16 Bit, Stereo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Pcm22kMono8Bit, 1, "22.050 kHz, 8 Bit, Mono")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Pcm96k24Bit, 1, "96.000 kHz, 24 Bit, Stereo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ALaw, 6, "44.100 kHz, 8 Bit, Stereo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, ImaAdpcm, 0x11, "44.100 kHz, 4 Bit, Stereo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, MsAdpcm, 2, "44.100 kHz, 4 Bit, Stereo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Gsm8k, 0x31, "8.000 kHz, Mono")->Unit(benchmark::kMillisecond);
// Descriptions are compared character by character, so the comma in this one matters.
BENCHMARK_CAPTURE(Convert, Mp3At128k, 0x55, "128 kBit/s, 44,100 Hz, Stereo")
    ->Unit(benchmark::kMillisecond);

}  // namespace corvane

BENCHMARK_MAIN();
