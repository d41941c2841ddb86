// The events of the ripper control cCorvane, numbered 1 to 6 in the order below.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/Export.h"

namespace corvane {

// A host derives from this class, overrides the events it wants (the others do nothing)
// and hands the control a pointer to it; the control does not own the sink, which must
// outlive it. Events are raised synchronously on the host's thread, from inside the call
// or timer tick that causes them; the handler runs before the control goes on and may
// call the control's members. Text arguments are UTF-8 and valid only during the call.
class CORVANE_API cCorvaneEvents {
 public:
  virtual ~cCorvaneEvents() = default;

  // 1. During a rip, after each encoded block: the share done of the track or of the
  //    requested range, 0 to 99 while blocks remain; 100 once the last block is encoded:
  //    just before Done, and before that when a requested range is passed.
  virtual void Progress([[maybe_unused]] int32_t lPercent) {}
  // 2. A rip ended without being cancelled: the track or the range was read to its end.
  //    A rip that could not read the disc or write its file ends with Error instead.
  virtual void Done() {}
  // 3. A rip ended because Cancel was called.
  virtual void Aborted() {}
  // 4. A failure, with its number (ErrorNumber) and text. Raised from a timer tick it ends
  //    the running rip; raised from inside a call (a Rip while one runs, ERR_RIP_RUNNING; a
  //    DeviceIndex that names no drive; a member before Init) it refuses that call only, and
  //    a rip already running goes on to its own Done, Aborted or Error. A host that quits its
  //    loop on Error should tell the two apart, for instance by whether the call it made
  //    returned an error.
  virtual void Error([[maybe_unused]] int32_t lErrNum,
                     [[maybe_unused]] const std::string& sErrDescription) {}
  // 5. GetTags: once for each format tag name it reports.
  virtual void TagCodecs([[maybe_unused]] const std::string& sTagName) {}
  // 6. GetFormatsByTag: once for each format description of the tag.
  virtual void TagFormats([[maybe_unused]] const std::string& sTagFormat) {}
};

}  // namespace corvane
