// The compression catalogue: the system's picture of the codec drivers, their format tags
// and formats, built from one enumeration of the compression manager, as a listing (with
// the listing filter) or as a search for one format by its tag and description texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/acm/Acm.h"

namespace corvane {

namespace mdlACM {

struct ACMFormatEntry {
  ACMFORMATDETAILS Details;  // pwfx is cleared: the record it named was the build's own
  WAVEFORMATEX Format;       // the head of the format record
};

struct ACMTagEntry {
  ACMFORMATTAGDETAILS Details;
  std::vector<ACMFormatEntry> Formats;
};

struct ACMDriverEntry {
  HACMDRIVERID DriverID = nullptr;
  HACMDRIVER DriverHandle = nullptr;  // open during the build only
  ACMDRIVERDETAILS Details{};
  std::vector<ACMTagEntry> Tags;
};

// The listing filter: a format and the enumeration flags (eTagsMode values).
struct ListingFilter {
  uint16_t FormatTag = 0;
  uint32_t SamplesPerSec = 0;
  uint16_t Channels = 0;
  uint16_t BitsPerSample = 0;
  uint32_t Flags = 0;
};

// One catalogue belongs to one ripper control (its listings and its WAV writer's searches),
// so that one control's filter or search never changes another's. Not to be entered from two
// builds at once.
struct Catalogue {
  std::vector<ACMDriverEntry> Drivers;
  std::string TagText, FormatText;   // of the last search
  std::vector<uint8_t> FoundFormat;  // the whole record of the last format a search matched
  int32_t FoundLength = 0;
  bool Matched = false;  // the last build's search found a format
  ListingFilter Filter;
};

// Rebuilds the catalogue with the listing filter; false when the drivers could not be
// enumerated (the list then holds what was gathered).
bool BuildACMListing(Catalogue& catalogue);
// Stores the search texts and rebuilds. The found format is the last, in enumeration order,
// of the formats the texts name: a tag whose whole name is TagText, when there is one, else
// the tags whose names contain it; among their formats, those whose whole description is
// FormatText, when there are any, else those whose descriptions contain it. The answer says
// whether the enumeration ran, not whether anything matched (Matched tells that).
bool FindACMFormat(Catalogue& catalogue, const std::string& TagText,
                   const std::string& FormatText);

// A zero-padded narrow field as text: up to its first zero byte, or all of it.
std::string FieldText(const char* field, size_t size);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

}  // namespace mdlACM

}  // namespace corvane
