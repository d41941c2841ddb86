// Every number a host can meet from the ripper control and the disc image calls: in the
// control's Error event, in a corvane::Error one of its public members throws, and in the
// corvane::Error of DiscImage.h. Stable: hosts may compare them. No other number reaches a
// host from them; a corvane::Error a host's own event handler throws comes back as it was.
//
// The texts: each row gives the text of its failure. Where the failure has a reason the
// system can tell (a file that cannot be made or written, a codec library that is missing
// or refuses a call), the reason follows the row's text after ": ", and a file's path after
// the reason: "Could not init encoder (Track 4): Permission denied: /music/x.wav". The parts
// inside the library answer failures of their own (a codec library's missing export, a tag
// that cannot be written); the control reports each under the number of the step of the rip
// it broke, keeping the part's text as that reason ("Could not init encoder (Track 4):
// Export missing!").
#pragma once

#include <cstdint>

namespace corvane {

enum ErrorNumber : int32_t {
  // Raised by the rip and the drive selection, through the Error event.
  ERR_SELECT_DEVICE = 1,     // "Can't select device"
  ERR_FILE_FORMAT = 2,       // "Doesn't support file format"
  ERR_OPEN_TRACK = 3,        // "Could not open: " and the track number; ": it is a data track"
                             // follows for a track that holds data, not audio, and the
                             // drive's reason for a table it could not read ("the drive's
                             // tray is open")
  ERR_INIT_PCM = 4,          // "Could not init cPCM"
  ERR_INIT_ENCODER = 5,      // "Could not init encoder (Track " t ")": the encoder refused the
                             // file (its reason and path follow) or the format
  ERR_READ_SECTOR = 6,       // "Read error at sector " N " (Track " t ")": the disc failed; the
                             // drive's reason follows ("the disc was changed", "the drive
                             // did not answer within 5 s" ...)
  ERR_ENCODE_BLOCK = 7,      // "Could not encode (Track " t ", code " c ")": a full disk ...
                             // (the file's reason and path follow)
  ERR_RIP_RUNNING = 8,       // "A rip is already running": Rip while one is asked for or runs
  ERR_NO_ENCODER = 9,        // "No encoder for this file format: " name, in this build
  ERR_RIP_INTERRUPTED = 10,  // "Rip ended by Init or DeInit (Track " t ")"
  ERR_FINISH_FILE = 11,      // "Could not complete the file (Track " t ", code " c ")": its
                             // header or tags (the file's reason and path follow)
  ERR_OUTPUT_IS_DISC = 12,   // "The output file belongs to the disc in drive " X ": (Track " t
                             // "): " path: writing it would destroy what the rip reads;
                             // nothing was opened
  ERR_CONVERT = 13,          // "Could not convert (Track " t ", code " c ")": the compression
                             // manager refused a chunk of the track; no audio is skipped
  ERR_ENUM_CODECS = 25,      // "Could not enum codecs."

  // Failures the library reports with a text of its own.
  ERR_UNEXPECTED = 100,        // a failure outside the library's own (out of memory, a
                               // handler that threw something that is no exception ...)
  ERR_NO_BACKEND = 101,        // no access path to the drives could be set up
  ERR_NO_TRACK = 102,          // the stream was used before a track was opened
  ERR_TRACK_TEXT = 103,        // no longer raised (a rip of a track number outside 0 to 255
                               // was once refused with it; it is ERR_OPEN_TRACK now); the
                               // number stays taken
  ERR_NOT_INIT = 104,          // a member that needs the worker objects, before Init
  ERR_NO_TOC = 105,            // the disc's table of contents cannot be read
  ERR_NO_SUCH_TRACK = 106,     // a track number the disc does not hold
  ERR_SETTING_OVERFLOW = 107,  // a setting whose value the encoder's unit cannot hold
  ERR_NO_SUCH_CODEC = 108,     // a Windows Media Audio codec or format index outside its list
  ERR_NO_SUCH_ACCESS = 109,    // a drive access path that names none of the paths

  // What the disc says of itself.
  ERR_SUBCHANNEL = 120,  // the drive cannot read the sub-channel (pregap, MCN, ISRC)
  ERR_CDTEXT = 121,      // the drive cannot read the CD-Text, or no such kind of text

  // The AccurateRip database client (cAccurateRip).
  ERR_ACCURATERIP_NETWORK = 130,        // "Could not reach the AccurateRip database: " reason
  ERR_ACCURATERIP_HTTP = 131,           // "The AccurateRip database answered HTTP " code reason
  ERR_ACCURATERIP_FILE = 132,           // "The AccurateRip database file is damaged: " what is
                                        // wrong (cut short, of another disc ...)
  ERR_ACCURATERIP_TOO_LARGE = 133,      // "The AccurateRip database file is too large (over " N
                                        // " bytes)": refused unread
  ERR_ACCURATERIP_BUSY = 134,           // "An AccurateRip lookup is already running"
  ERR_ACCURATERIP_URL = 135,            // "Not an http:// or https:// address: " the base URL
  ERR_ACCURATERIP_NOT_LOOKED_UP = 136,  // "No AccurateRip lookup has succeeded"
  ERR_ACCURATERIP_CHECKSUMS = 137,      // "Not the checksums of a whole track" (a range, or no
                                        // rip)

  // Thrown by the disc image calls of DiscImage.h.
  ERR_BAD_DISC_IMAGE = 1001,  // the sheet or a file it names cannot be used
  ERR_DRIVE_LETTER = 1002,    // the letter is taken, or none is free
  ERR_NOT_ATTACHED = 1003,    // no disc image at that letter
  ERR_IMAGE_BUILD = 1004,     // CreateDiscImage cannot build the image
};

}  // namespace corvane
