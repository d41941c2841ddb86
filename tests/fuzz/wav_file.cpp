// The WAVE file reader, on a file of the input's bytes. What it reads must lie inside the
// file; a CD-form file must become a disc image whose sheet loads and whose one track
// holds the file's samples.
#include <algorithm>
#include <stdexcept>

#include "corvane/CdAudio.h"
#include "platform/devices/CueSheet.h"
#include "platform/devices/ImageBuilder.h"
#include "platform/devices/WavFile.h"
#include "support/Check.h"
#include "support/ScratchFolder.h"

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchFolder& folder = ScratchFolder::Get();
  std::string path = folder.Write("input.wav", std::vector<uint8_t>(data, data + size));
  platform::WavFile wav;
  try {
    wav = platform::WavFile::Read(path);
  } catch (const std::runtime_error&) {
    return 0;
  }
  FUZZ_CHECK(wav.DataOffset() >= 20 && wav.DataOffset() <= size);
  FUZZ_CHECK(wav.DataBytes() <= size - wav.DataOffset());
  FUZZ_CHECK(!wav.Describe().empty());
  if (!wav.IsCdAudio() || wav.DataBytes() == 0) return 0;

  std::string cue = folder.File("disc.cue");
  platform::ImageBuilder builder(cue);
  builder.AddAudioTrack(path);
  builder.Write();
  platform::CueSheet sheet = platform::CueSheet::Load(cue);
  FUZZ_CHECK(sheet.Tracks().size() == 1);
  FUZZ_CHECK(uint64_t(sheet.Leadout()) == (wav.DataBytes() + kCdSectorBytes - 1) / kCdSectorBytes);
  std::vector<uint8_t> bin = ScratchFolder::Read(folder.File("disc.bin"));
  FUZZ_CHECK(bin.size() == uint64_t(sheet.Leadout()) * kCdSectorBytes);
  FUZZ_CHECK(std::equal(bin.begin(), bin.begin() + long(wav.DataBytes()), data + wav.DataOffset()));
  FUZZ_CHECK(std::all_of(bin.begin() + long(wav.DataBytes()), bin.end(),
                         [](uint8_t b) { return b == 0; }));
  return 0;
}
