// The drivers installed in the compression manager: the PCM converter and one codec driver
// per codec family the linked libavcodec can encode.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/acm/AcmDriver.h"

namespace corvane {

namespace platform::acm {

class AcmRegistry {
 public:
  // The installed drivers, in enumeration order.
  static std::vector<const AcmDriver*> Installed();
  static bool IsInstalled(const AcmDriver* driver);
  // The PCM converter when it is installed, found without loading any codec library.
  static const AcmDriver* InstalledConverter();
  // Every driver this build knows, installed or not (loads FFmpeg to ask which codecs it
  // has).
  static const std::deque<AcmDriver>& Known();
  // Installs only the known drivers with these short names (as a machine with fewer codecs
  // would have); an empty list installs all of them again.
  static void InstallOnly(const std::vector<std::string>& shortNames);
  // Makes the driver enumeration fail (as a manager that cannot list its drivers), or work
  // again.
  static void FailEnumeration(bool fail);
  static bool EnumerationFails();
  // Makes every conversion fail once the next `after` ones have run (as a codec that breaks
  // down in mid-stream); -1 lets them all work again.
  static void FailConversionsAfter(int32_t after);
  // Counts one conversion; true when it is to fail.
  static bool ConversionFails();
};

}  // namespace platform::acm

}  // namespace corvane
