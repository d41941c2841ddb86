// The drive control stack as the lookup control sees it: starts and stops the shared
// command transport (cCDROM::Shared, made first when there is none), tells CD drives from
// other drive texts, and turns a drive text into the drive ID the MMC procedures (mdlMMC)
// take. It keeps no state of its own. Errors of the transport pass through unchanged.
//
// The lookup control calls Init(false) when it is initialised, IsCDVDDrive and then, when
// that answers true, DrvChr2DrvID each time the host names a drive, and Goodbye when it
// is de-initialised.
#pragma once

#include <string>

namespace corvane {

class clsManager {
 public:
  // Chooses the access path (pass-through where it works unless blnForceASPI); false when
  // there is none. Throws corvane::Error (5) on a machine without any CD drive.
  bool Init(bool blnForceASPI);
  // Closes the drive handles of the transport.
  void Goodbye();
  // Whether the drive text's first character ("d", "D:", "D:\") letters a CD drive.
  bool IsCDVDDrive(const std::string& sDrive);
  // The drive ID of that drive: its letter on the pass-through path, two characters of
  // host adapter and target on the ASPI path; empty when the ASPI path finds no drive.
  std::string DrvChr2DrvID(const std::string& sDrive);
};

}  // namespace corvane
