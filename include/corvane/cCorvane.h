// cCorvane, the ripper control: lists the optical drives (and attached disc images),
// selects one, opens and closes its tray, reads the disc's table of contents, and rips one
// track at a time to a file, reporting progress and the outcome as events.
//
// Threading: a control belongs to the thread that creates it and is used only there. It
// serves its start timer and its yields between blocks on the GLib main context that is
// that thread's default one at creation, so the host must run that context (a GTK or GLib
// application does; a plain program runs a corvane::MainLoop). Events are raised on the
// same thread, synchronously, from inside the call or timer tick that causes them.
//
// Members that need the drive, the converter or the encoders work between Init and
// DeInit; before Init and after DeInit they throw corvane::Error (ERR_NOT_INIT), except
// TrackCount (0) and IsAudioCD (an Error event, false).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/CorvaneTypes.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "corvane/cCorvaneEvents.h"

namespace corvane {

class cCorvane {
 public:
  // `events` receives the control's events; it is not owned and must outlive the control.
  // nullptr: the events go nowhere.
  explicit cCorvane(cCorvaneEvents* events = nullptr);
  // A rip still running (the control destroyed from one of its own event handlers) ends at
  // its next block, closing its files, and raises no further event.
  ~cCorvane();
  cCorvane(const cCorvane&) = delete;
  cCorvane& operator=(const cCorvane&) = delete;

  // Creates the converter, the CD source (choosing the drive access path) and the
  // encoders, replacing those of an earlier Init with fresh ones (settings go back to the
  // encoders' defaults). 0, or the failure's number after an Error "FunInit:...".
  int32_t Init();
  // Releases every worker object. 0, or the failure's number after an Error
  // "FunDeInit:...". A rip running at the time ends with Error ERR_RIP_INTERRUPTED.
  int32_t DeInit();

  // Tag texts handed to the encoder when a rip starts; empty means absent.
  void Tag_Title(const std::string& s);
  void Tag_Album(const std::string& s);
  void Tag_Artist(const std::string& s);
  void Tag_SongYear(const std::string& s);
  void Tag_Genre(const std::string& s);
  void Tag_Comment(const std::string& s);
  void Tag_TrackNumber(const std::string& s);
  // Full path of the output file; an existing file is replaced.
  void DestinationFileName(const std::string& s);
  // The output format; checked when a rip starts (ERR_FILE_FORMAT outside 1 to 6).
  void ConvertTo(eConvertTo e);
  // The track to rip, counting from 1 as the table of contents does.
  void TrackNumber(int32_t l);
  int32_t TrackNumber() const;
  // Stores the drive index, then selects that drive; Error ERR_SELECT_DEVICE when it
  // cannot be selected (the index stays stored).
  void DeviceIndex(int32_t l);
  // The last value put; it does not tell whether the selection succeeded.
  int32_t DeviceIndex() const;
  // The rip range in whole seconds; 0 means from the start and to the end. Both may change
  // during a rip and take effect at its next block.
  void ConvertStartFromSec(int32_t l);
  void ConvertLengthSec(int32_t l);

  // Asks a running rip to stop after its current block (Aborted follows); no effect on a
  // rip that starts later.
  void Cancel();
  // The tray; false when it did not move or no drive access path exists.
  bool OpenDrive();
  bool CloseDrive();
  // Drives the access path found.
  int32_t GetDevicesX();
  // Drive lDeviceIndex (0 to GetDevicesX() - 1) as letter, ": " and name ("D: ACME ...").
  std::string GetDevicesXVal(int32_t lDeviceIndex);
  // The same texts for every drive, in index order; empty without drives.
  std::vector<std::string> GetDevices();
  // Selects a drive without storing DeviceIndex and without an event.
  bool SelectDevice(int32_t DeviceIndex);

  // Tracks on the disc; 0 when the table cannot be read (no drive selected, no disc).
  int32_t TrackCount();
  // Length of track TrackIndex (1 to TrackCount) as "MM:SS".
  std::string TrackLength(int32_t TrackIndex);
  // The same length in whole seconds.
  int32_t TrackLengthX(int32_t TrackIndex);
  // 1 for an audio track, 2 for data; TrackIndex 1 to TrackCount + 1 (the lead-out).
  int32_t TrackType(int32_t TrackIndex);
  // True when the disc has at least one audio track.
  bool IsAudioCD();

  // Starts a rip of TrackNumber to DestinationFileName in the ConvertTo format shortly
  // after the call returns (about 10 ms, on the host's event loop). Progress events
  // follow, then Done, Aborted or Error. A Rip while one runs is refused with Error
  // ERR_RIP_RUNNING and the running rip goes on.
  void Rip();

  // The control's insides; declared only, nothing a host can use.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
