// The CD-Text a disc made from a CUE sheet carries in its lead-in, as a drive reads it out:
// 18-byte packs (pack type, track, sequence, block and character position, 12 bytes of text,
// check word). Block 0, English, ISO-8859-1: for the disc and each track its TITLE,
// PERFORMER, SONGWRITER, COMPOSER, ARRANGER and MESSAGE; the disc's DISC_ID and GENRE; the
// CATALOG and ISRC lines as UPC/EAN and ISRC texts; then the three size packs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/devices/CueSheet.h"

namespace corvane {

namespace platform {

// Pack types, in the order a block holds them.
enum CdTextPackType : uint8_t {
  kPackTitle = 0x80,
  kPackPerformer = 0x81,
  kPackSongwriter = 0x82,
  kPackComposer = 0x83,
  kPackArranger = 0x84,
  kPackMessage = 0x85,
  kPackDiscId = 0x86,
  kPackGenre = 0x87,
  kPackUpcIsrc = 0x8E,
  kPackSizeInfo = 0x8F,
};

// The packs of the sheet's CDTEXTFILE when it names one; else the packs of its text lines;
// empty for a sheet with neither. A text the character set cannot hold gets "?" for each
// such character; sheet texts that are not UTF-8 are read as ISO-8859-1. Throws
// CueSheet::Error when the texts do not fit one block.
std::vector<uint8_t> CdTextPacks(const CueSheet& sheet);

}  // namespace platform

}  // namespace corvane
