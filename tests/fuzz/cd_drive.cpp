// The ripper's reading stack over a drive whose every answer (status, sense data, reply
// bytes) comes from the input: the pass-through backend's replies to INQUIRY, READ TOC,
// READ TOC CD-Text, READ SUB-CHANNEL and READ CD, the table of contents built from them,
// and the drive manager streaming a track, finding pregaps and the hidden track. The input
// also picks the calls, so any order of them is tried against any drive.
#include <algorithm>
#include <string>
#include <vector>

#include "cdrom/cCDText.h"
#include "cdrom/cdManager.h"
#include "corvane/Error.h"
#include "platform/devices/DriveTable.h"
#include "support/Check.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDrive.h"

namespace corvane {

namespace fuzz {

namespace {

constexpr char kLetter = 'R';

ScriptedDrive* drive = nullptr;

void CheckToc(const cTOCRef& toc) {
  if (!toc) return;
  int32_t count = toc->TrackCount();
  FUZZ_CHECK(count >= 0 && count <= 100);
  FUZZ_CHECK(!toc->Track(0) && !toc->Track(count + 1));
  for (int32_t i = 1; i <= count; ++i) {
    const cTOCTrack* t = toc->Track(i);
    FUZZ_CHECK(t);
    t->StartLBA();
    t->IsAudio();
    if (toc->HoldsTrack(i)) FUZZ_CHECK(t->TrackNumber() == i && i < count);
  }
}

void CheckText(const cCDText& text) {
  for (uint8_t kind = cCDText::TITLE; kind <= cCDText::GENRE; ++kind)
    for (int track = 0; track <= 99; ++track) text.Text(cCDText::Kind(kind), track);
  text.Text(cCDText::UPC_ISRC, 0);
}

// Reads from the current track in blocks of the input's sizes, as a rip does.
void Stream(cdManager& cd, FuzzInput& input) {
  int32_t duration = cd.Duration();
  FUZZ_CHECK(duration >= 0 || cd.EndOfStream());
  std::vector<uint8_t> buffer(3 * 9408 + 7);
  for (int i = 0; i < 4 && !cd.EndOfStream(); ++i) {
    int32_t want = int32_t(input.Big16() % buffer.size());
    int32_t got = 0;
    int32_t code = cd.Read(buffer.data(), want, got);
    FUZZ_CHECK(got >= 0 && got <= want);
    FUZZ_CHECK(code == STRM_OK || code == STRM_END || code == STRM_READ_ERROR);
    if (code == STRM_OK) FUZZ_CHECK(got == want);
    FUZZ_CHECK(cd.position() >= 0);
    if (code != STRM_OK) break;
  }
  if (input.Flag()) cd.SeekTo(input.Byte(), STRM_SEEK_SECONDS);
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No drive of the machine is asked anything: its optical drives are looked for in an
  // empty folder.
  platform::RescanOpticalDrives(ScratchFolder::Get().Path());
  drive = &ScriptedDrive::AttachedAt(kLetter);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  drive->Use(&input);
  {
    cdManager cd;
    if (cd.InitManager(false)) {
      int32_t index = -1;
      for (int32_t i = 0; i < cd.DeviceCount(); ++i)
        if (cd.DeviceChar(i) == std::string(1, kLetter)) index = i;
      FUZZ_CHECK(index >= 0);
      FUZZ_CHECK(cd.SelectDevice(index));
      cd.DeviceName(index);
      for (int step = 0; step < 16 && !input.Empty(); ++step) {
        switch (input.Choice(8)) {
          case 0:
            CheckToc(cd.GetTOC());
            break;
          case 1:
            if (cd.SelectTrack(input.Byte()) == 0) Stream(cd, input);
            break;
          case 2: {
            cCDText text;
            if (cd.ReadCDText(text) == 0) CheckText(text);
            break;
          }
          case 3: {
            std::string mcn;
            cd.ReadMCN(mcn);
            FUZZ_CHECK(mcn.empty() || mcn.size() == 13);
            break;
          }
          case 4: {
            std::string isrc;
            cd.ReadISRC(input.Byte(), isrc);
            FUZZ_CHECK(isrc.empty() || isrc.size() == 12);
            break;
          }
          case 5: {
            int32_t frames = -1;
            if (cd.Pregap(input.Byte(), frames) == 0) FUZZ_CHECK(frames >= 0);
            break;
          }
          case 6: {
            int32_t frames = -1;
            if (cd.HiddenTrack(frames) == 0) FUZZ_CHECK(frames >= 0);
            break;
          }
          case 7:
            cd.IsDiscPresent();
            input.Flag() ? cd.OpenCD() : cd.CloseCD();
            break;
        }
      }
    }
  }
  drive->Use(nullptr);
  return 0;
}
