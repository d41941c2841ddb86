// The enumerations and records a host passes to the ripper control cCorvane. Plain values:
// the host owns every record it passes; the control copies what it keeps (and, where a
// setter says so, writes replacements back into the host's record). Usable from any
// thread; the control itself runs on the host's thread.
#pragma once

#include <cstdint>

namespace corvane {

// The output format of a rip. There is no 0: a rip with any value outside 1 to 6 fails.
// Each has a row in corvane/OutputFormats.h: its name, word, extensions and needs.
enum eConvertTo : int32_t {
  CONVERT_TO_WAV = 1,  // WAV in the WAV writer's current format
  CONVERT_TO_ACM = 2,  // WAV in the compressed format chosen with SetACM
  CONVERT_TO_MP3 = 3,
  CONVERT_TO_WMA = 4,
  CONVERT_TO_OGG = 5,
  CONVERT_TO_APE = 6,
};

// The way the ripper control reaches the drives (DriveAccess). With DRIVE_ACCESS_AUTO it
// takes the first of pass-through, I/O control and ASPI that finds a drive; any other
// value uses that path alone, and no other when it finds none.
enum eDriveAccess : int32_t {
  DRIVE_ACCESS_AUTO = 0,
  DRIVE_ACCESS_SPTI = 1,   // SCSI pass-through: command blocks, drives opened read-write
  DRIVE_ACCESS_IOCTL = 2,  // the CD-ROM control requests, drives opened for reading only
  DRIVE_ACCESS_ASPI = 3,   // command blocks through the ASPI layer ("wnaspi32")
};

// Channel mode of the MP3 encoder, handed to it unchanged.
enum MPEGMode : int32_t {
  STEREO_MODE = 0,
  JOINT_STEREO_MODE = 1,
  DUAL_CHANNEL_MODE = 2,
  MONO_MODE = 3,
  NOT_SET_MODE = 4,
  FORCE_JOINT_STEREO_MODE = 5,
};

// Variable bitrate mode of the MP3 encoder, handed to it unchanged.
enum VBRMode : int32_t {
  OFF_VBR = 0,
  MT_VBR = 1,
  RH_VBR = 2,
  ABR_VBR = 3,
  MTRH_VBR = 4,
  MAX_INDICATOR_VBR = 5,
  DEFAULT_VBR = 6,
};

// Rate control of the Ogg Vorbis encoder.
enum OGG_MODE : int32_t {
  Quality_Mode = 1,  // a quality level
  Bitrate_Mode = 2,  // a nominal bitrate
};

// Filters of the compressed-format listing (GetTags). Flags: combine them with |. The
// listing hands them to the compression manager unchanged.
enum eTagsMode : int32_t {
  ACM_ALL = 0,                   // no restriction
  ACM_WFORMATTAG = 0x10000,      // formats of the given format tag
  ACM_NCHANNELS = 0x20000,       // of the given channel count
  ACM_NSAMPLESPERSEC = 0x40000,  // of the given sample rate
  ACM_WBITSPERSAMPLE = 0x80000,  // of the given bits per sample
  ACM_CONVERT = 0x100000,        // that the given format can be converted to
  ACM_SUGGEST = 0x200000,        // suggested for the given format
  ACM_HARDWARE = 0x400000,       // supported by hardware drivers
  ACM_INPUT = 0x800000,          // usable as input
  ACM_OUTPUT = 0x1000000,        // usable as output
};

constexpr eTagsMode operator|(eTagsMode a, eTagsMode b) {
  return eTagsMode(int32_t(a) | int32_t(b));
}

// MP3 settings (SetMP3). A 0 in a number field keeps the encoder's value.
struct MP3_Properties {
  int32_t ABRBitrate = 0;  // kbit/s, for ABR
  int32_t Bitrate = 0;     // kbit/s
  bool CopyrightBit = false;
  bool ErrorProtection = false;  // CRC of the frames
  MPEGMode Mode = STEREO_MODE;
  bool OriginalBit = false;
  int32_t SampleRate = 0;  // Hz of the output
  int32_t Quality = 0;
  bool StrictISO = false;
  VBRMode VBR = OFF_VBR;
  bool VBRForceMinBitrate = false;
  int32_t VBRMinBitrate = 0;  // kbit/s
  int32_t VBRMaxBitrate = 0;  // kbit/s
  int32_t VBRQuality = 0;
  // Writes the VBR header frame; the five VBR fields above count only when this is true.
  bool WriteVBRTag = false;
};

// Monkey's Audio settings: the compression level 0 to 4. SetAPE takes the level itself.
struct APE_Properties {
  int32_t lCompressionLevel = 0;
};

// Windows Media Audio settings (SetWMA), both counting from 0.
struct WMA_Properties {
  int32_t lCodec = 0;   // index in WMACodecs
  int32_t lFormat = 0;  // index in WMACodecFormats of that codec
};

// WAV settings (SetWAV). A 0 field becomes 44100, 2 or 16, written back into the record.
struct WAV_Properties {
  int32_t lSampleRate = 0;  // Hz
  int16_t nChannels = 0;
  int16_t nBitsPerSample = 0;
};

// Ogg Vorbis settings (SetOGG).
struct OGG_Properties {
  OGG_MODE eMode = Quality_Mode;
  int32_t lBitrateNominal = 0;  // kbit/s
  int32_t lQuality = 0;         // tenths: the encoder gets lQuality / 10
};

// The kinds of a disc's CD-Text (CDText), numbered as the packs that carry them.
enum eCDTextKind : int32_t {
  CDTEXT_TITLE = 0x80,      // the album's title (track 0) or a track's
  CDTEXT_PERFORMER = 0x81,  // the album's or a track's performer
  CDTEXT_SONGWRITER = 0x82,
  CDTEXT_COMPOSER = 0x83,
  CDTEXT_ARRANGER = 0x84,
  CDTEXT_MESSAGE = 0x85,   // a message from the producer or the artist
  CDTEXT_DISC_ID = 0x86,   // the disc's identification (track 0 only)
  CDTEXT_GENRE = 0x87,     // the disc's genre: its text, or its genre code's name (track 0)
  CDTEXT_UPC_ISRC = 0x8E,  // the disc's UPC/EAN (track 0), a track's ISRC
};

}  // namespace corvane
