#include "encoders/mdlACM.h"

#include <cstring>

#include "cdrom/mdlHandles.h"

namespace corvane {

namespace mdlACM {
namespace {

// How well a text names a field: the whole text wins over a part of it.
enum Fit { kNoFit = -1, kContains = 0, kWhole = 1 };

Fit FitOf(const std::string& field, const std::string& text) {
  if (field == text) return kWhole;
  return field.find(text) != std::string::npos ? kContains : kNoFit;
}

// One build: the catalogue it fills and, for a search, the last format of each fit of tag
// and description, decided once every tag has been seen.
struct Build {
  Build(Catalogue& c, bool search) : catalogue(c), searching(search) {}
  Catalogue& catalogue;
  bool searching;
  bool wholeTagSeen = false;
  std::vector<uint8_t> last[2][2];  // [tag fit][description fit]
  bool found[2][2] = {};
};

// What a format enumeration of one tag is told: the build and the tag's number.
struct TagWalk {
  Build* build;
  uint32_t formatTag;
  Fit tagFit;
};

BOOL ACMFormatEnumProc(HACMDRIVERID /*hadid*/, ACMFORMATDETAILS* pafd, DWORD_PTR dwInstance,
                       uint32_t /*fdwSupport*/) {
  auto* walk = reinterpret_cast<TagWalk*>(dwInstance);
  Build& b = *walk->build;
  // Each tag's enumeration walks all the driver's formats; keep this tag's own.
  if (pafd->pwfx->wFormatTag != walk->formatTag) return 1;
  ACMTagEntry& tag = b.catalogue.Drivers.back().Tags.back();
  ACMFormatEntry entry;
  entry.Details = *pafd;
  entry.Details.pwfx = nullptr;
  std::memcpy(&entry.Format, pafd->pwfx, sizeof(WAVEFORMATEX));
  tag.Formats.push_back(entry);

  if (walk->tagFit == kNoFit) return 1;
  Fit descriptionFit = FitOf(FieldText(pafd->szFormat), b.catalogue.FormatText);
  if (descriptionFit == kNoFit) return 1;
  auto record = reinterpret_cast<const uint8_t*>(pafd->pwfx);
  b.last[walk->tagFit][descriptionFit].assign(record, record + pafd->cbwfx);
  b.found[walk->tagFit][descriptionFit] = true;
  return 1;
}

BOOL ACMFormatTagEnumProc(HACMDRIVERID /*hadid*/, ACMFORMATTAGDETAILS* paftd,
                          DWORD_PTR dwInstance, uint32_t /*fdwSupport*/) {
  Build& b = *reinterpret_cast<Build*>(dwInstance);
  Catalogue& s = b.catalogue;
  ACMDriverEntry& driver = s.Drivers.back();
  const std::string name = FieldText(paftd->szFormatTag);
  // PCM is listed once, under the platform's own converter, not under every codec that
  // also reads it.
  if (name.rfind("PCM", 0) == 0 &&
      FieldText(driver.Details.szLongName).find("Microsoft PCM") == std::string::npos)
    return 1;
  driver.Tags.push_back(ACMTagEntry{*paftd, {}});
  TagWalk walk{&b, paftd->dwFormatTag, b.searching ? FitOf(name, s.TagText) : kNoFit};
  if (walk.tagFit == kWhole) b.wholeTagSeen = true;

  WAVEFORMATEX filter =
      MakePCMFormat(s.Filter.SamplesPerSec, s.Filter.Channels, s.Filter.BitsPerSample);
  filter.wFormatTag = s.Filter.FormatTag;
  uint32_t largest = 0;
  if (acmMetrics(driver.DriverHandle, ACM_METRIC_MAX_SIZE_FORMAT, &largest) != 0) return 1;
  std::vector<uint8_t> buffer(size_t(largest) + 9);
  if (buffer.size() < sizeof filter) return 1;
  std::memcpy(buffer.data(), &filter, sizeof filter);

  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwFormatTag = 0;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = largest;
  acmFormatEnumA(driver.DriverHandle, &details, ACMFormatEnumProc,
                 reinterpret_cast<DWORD_PTR>(&walk), s.Filter.Flags);
  return 1;
}

BOOL ACMDriverEnumProc(HACMDRIVERID hadid, DWORD_PTR dwInstance, uint32_t /*fdwSupport*/) {
  Build& b = *reinterpret_cast<Build*>(dwInstance);
  b.catalogue.Drivers.emplace_back();
  ACMDriverEntry& entry = b.catalogue.Drivers.back();
  ACMDRIVERDETAILS details{};
  details.cbStruct = sizeof details;
  if (acmDriverDetailsA(hadid, &details, 0) == 0) {
    entry.DriverID = hadid;
    entry.Details = details;
  }
  if (acmDriverOpen(&entry.DriverHandle, hadid, 0) == 0) {
    ACMFORMATTAGDETAILS tag{};
    tag.cbStruct = sizeof tag;
    acmFormatTagEnumA(entry.DriverHandle, &tag, ACMFormatTagEnumProc, dwInstance, 0);
    acmDriverClose(entry.DriverHandle, 0);
  }
  entry.DriverHandle = nullptr;
  return 1;
}

bool Rebuild(Catalogue& catalogue) {
  catalogue.Drivers.clear();
  Build b{catalogue, !catalogue.TagText.empty() && !catalogue.FormatText.empty()};
  bool enumerated = acmDriverEnum(ACMDriverEnumProc, reinterpret_cast<DWORD_PTR>(&b), 0) == 0;
  catalogue.Matched = false;
  // A tag named whole takes the search to itself; only then do the descriptions compete.
  const int tag = b.wholeTagSeen ? kWhole : kContains;
  const int description = b.found[tag][kWhole] ? kWhole : kContains;
  if (b.found[tag][description]) {
    catalogue.FoundFormat = std::move(b.last[tag][description]);
    catalogue.FoundLength = int32_t(catalogue.FoundFormat.size());
    catalogue.Matched = true;
  }
  return enumerated;
}

}  // namespace

bool BuildACMListing(Catalogue& catalogue) {
  return Rebuild(catalogue);
}

bool FindACMFormat(Catalogue& catalogue, const std::string& TagText,
                   const std::string& FormatText) {
  catalogue.TagText = TagText;
  catalogue.FormatText = FormatText;
  return Rebuild(catalogue);
}

std::string FieldText(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

}  // namespace mdlACM

}  // namespace corvane
