// The numbers of the failures the ripper control reports, through its Error event or in a
// corvane::Error returned to the host. Stable: hosts may compare them.
#pragma once

#include <cstdint>

namespace corvane {

enum ErrorNumber : int32_t {
  ERR_SELECT_DEVICE = 1,     // "Can't select device"
  ERR_FILE_FORMAT = 2,       // "Doesn't support file format"
  ERR_OPEN_TRACK = 3,        // "Could not open: " and the track number
  ERR_INIT_PCM = 4,          // "Could not init cPCM"
  ERR_INIT_ENCODER = 5,      // "Could not init encoder (Track " and the track number and ")"
  ERR_READ_SECTOR = 6,       // "Read error at sector " N " (Track " t ")": the disc failed
  ERR_ENCODE_BLOCK = 7,      // "Could not encode (Track " t ", code " c ")": a full disk ...
  ERR_RIP_RUNNING = 8,       // "A rip is already running": Rip during a rip
  ERR_NO_ENCODER = 9,        // "No encoder for this file format: " name, in this build
  ERR_RIP_INTERRUPTED = 10,  // "Rip ended by Init or DeInit (Track " t ")"
  ERR_FINISH_FILE = 11,      // "Could not complete the file (Track " t ", code " c ")"
  ERR_ENUM_CODECS = 25,      // "Could not enum codecs."

  // Failures inside the library's parts, each reported with a text of its own.
  ERR_UNEXPECTED = 100,        // a failure outside the library's own (out of memory ...)
  ERR_NO_BACKEND = 101,        // no access path to the drives could be set up
  ERR_NO_TRACK = 102,          // the stream was used before a track was opened
  ERR_TRACK_TEXT = 103,        // a track was named by a text that is not a number 0 to 255
  ERR_NOT_INIT = 104,          // a member that needs the worker objects, before Init
  ERR_NO_TOC = 105,            // the disc's table of contents cannot be read
  ERR_NO_SUCH_TRACK = 106,     // a track index outside the disc's table
  ERR_SETTING_OVERFLOW = 107,  // a setting whose value the encoder's unit cannot hold

  // What the disc says of itself.
  ERR_SUBCHANNEL = 120,  // the drive cannot read the sub-channel (pregap, MCN, ISRC)
  ERR_CDTEXT = 121,      // the drive cannot read the CD-Text, or no such kind of text
};

}  // namespace corvane
