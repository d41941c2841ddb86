#include "encoders/mdlACM.h"

#include <cstring>

#include "cdrom/mdlHandles.h"

namespace corvane {

namespace mdlACM {
namespace {

BOOL ACMFormatEnumProc(HACMDRIVERID /*hadid*/, ACMFORMATDETAILS* pafd, DWORD_PTR dwInstance,
                       uint32_t /*fdwSupport*/) {
  Catalogue& s = State();
  // Each tag's enumeration walks all the driver's formats; keep this tag's own.
  if (pafd->pwfx->wFormatTag != dwInstance) return 1;
  ACMTagEntry& tag = s.Drivers.back().Tags.back();
  ACMFormatEntry entry;
  entry.Details = *pafd;
  entry.Details.pwfx = nullptr;
  std::memcpy(&entry.Format, pafd->pwfx, sizeof(WAVEFORMATEX));
  tag.Formats.push_back(entry);

  if (!s.TagText.empty() && !s.FormatText.empty() &&
      FieldText(tag.Details.szFormatTag).find(s.TagText) != std::string::npos &&
      FieldText(pafd->szFormat).find(s.FormatText) != std::string::npos) {
    auto record = reinterpret_cast<const uint8_t*>(pafd->pwfx);
    s.FoundFormat.assign(record, record + pafd->cbwfx);
    s.FoundLength = int32_t(pafd->cbwfx);
  }
  return 1;
}

BOOL ACMFormatTagEnumProc(HACMDRIVERID /*hadid*/, ACMFORMATTAGDETAILS* paftd,
                          DWORD_PTR /*dwInstance*/, uint32_t /*fdwSupport*/) {
  Catalogue& s = State();
  ACMDriverEntry& driver = s.Drivers.back();
  // PCM is listed once, under the platform's own converter, not under every codec that
  // also reads it.
  if (FieldText(paftd->szFormatTag).rfind("PCM", 0) == 0 &&
      FieldText(driver.Details.szLongName).find("Microsoft PCM") == std::string::npos)
    return 1;
  driver.Tags.push_back(ACMTagEntry{*paftd, {}});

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
  acmFormatEnumA(driver.DriverHandle, &details, ACMFormatEnumProc, paftd->dwFormatTag,
                 s.Filter.Flags);
  return 1;
}

BOOL ACMDriverEnumProc(HACMDRIVERID hadid, DWORD_PTR /*dwInstance*/, uint32_t /*fdwSupport*/) {
  Catalogue& s = State();
  s.Drivers.emplace_back();
  ACMDriverEntry& entry = s.Drivers.back();
  ACMDRIVERDETAILS details{};
  details.cbStruct = sizeof details;
  if (acmDriverDetailsA(hadid, &details, 0) == 0) {
    entry.DriverID = hadid;
    entry.Details = details;
  }
  if (acmDriverOpen(&entry.DriverHandle, hadid, 0) == 0) {
    ACMFORMATTAGDETAILS tag{};
    tag.cbStruct = sizeof tag;
    acmFormatTagEnumA(entry.DriverHandle, &tag, ACMFormatTagEnumProc, 0, 0);
    acmDriverClose(entry.DriverHandle, 0);
  }
  entry.DriverHandle = nullptr;
  return 1;
}

bool Build() {
  Catalogue& s = State();
  s.Drivers.clear();
  return acmDriverEnum(ACMDriverEnumProc, 0, 0) == 0;
}

}  // namespace

Catalogue& State() {
  static Catalogue catalogue;
  return catalogue;
}

bool BuildACMListing() {
  return Build();
}

bool FindACMFormat(const std::string& TagText, const std::string& FormatText) {
  State().TagText = TagText;
  State().FormatText = FormatText;
  return Build();
}

std::string FieldText(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return std::string(field, zero ? static_cast<const char*>(zero) - field : size);
}

}  // namespace mdlACM

}  // namespace corvane
