// The lookup's drive control stack over a drive whose answers (status, sense data, reply
// bytes) come from the input: the shared transport on the pass-through path, TEST UNIT
// READY with its retries, the table of contents and the disc ID.
#include <cctype>
#include <string>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "drivectl/mdlMMC.h"
#include "support/Check.h"
#include "support/FuzzInput.h"
#include "support/ScriptedDrive.h"

namespace corvane {

namespace fuzz {

namespace {

constexpr char kLetter = 'S';

ScriptedDrive* drive = nullptr;

void CheckTable(const TOCTable& table) {
  FUZZ_CHECK(table.TrackCount <= TOCTable::kMaxTracks);
  for (size_t i = 0; i < table.TrackCount; ++i) FUZZ_CHECK(table.Entries[i].TrackNumber == i + 1);
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drive = &ScriptedDrive::AttachedAt(kLetter);
  // Retries wait for nothing here: the input, not the clock, says when the drive is ready.
  SetTestUnitReadyPause([](uint32_t) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  drive->Use(&input);
  cCDROM::Create();
  clsManager manager;
  std::string id = manager.DrvChr2DrvID(std::string(1, kLetter) + ":");
  FUZZ_CHECK(id == std::string(1, kLetter));
  for (int step = 0; step < 8 && !input.Empty(); ++step) {
    switch (input.Choice(3)) {
      case 0:
        TestUnitReadyRetry(id);
        break;
      case 1:
        CheckTable(ReadTOCTable(id));
        break;
      case 2: {
        std::string disc = CalcDiscID(id);
        FUZZ_CHECK(disc.size() == 8);
        for (char c : disc) FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)));
        break;
      }
    }
  }
  drive->Use(nullptr);
  cCDROM::Release();
  return 0;
}
