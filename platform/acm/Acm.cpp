/*
 * Checks the arguments of the compression manager's calls and passes the work on to the registry,
 * which knows the drivers, or to a stream, which converts. Driver ids are the addresses of the
 * registry's drivers, while driver and stream handles are the addresses of heap objects listed in
 * two sets under one mutex. A handle is looked up there before it is dereferenced, so an unknown
 * or already closed one is answered with MMSYSERR_INVALHANDLE. A stream is opened, has its headers
 * prepared, converted and unprepared, and is closed, found again by its handle at each step.
 */
#include "platform/acm/Acm.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/acm/AcmRegistry.h"
#include "platform/acm/AcmStream.h"

namespace corvane {

using platform::acm::AcmDriver;
using platform::acm::AcmFormat;
using platform::acm::AcmRegistry;
using platform::acm::AcmStream;
using platform::acm::AcmTag;

// A driver opened by acmDriverOpen.
struct AcmDriverObject {
  // Not owned: it points into the registry's catalogue, from which no driver is removed while the
  // program runs.
  const AcmDriver* driver;
};

namespace {

constexpr uint32_t kAcmVersion = 0x04000000;  // 4.00

// Guards both sets and the delete of a driver object. Opening a stream, converting with it and
// deleting it happen outside the lock.
std::mutex handlesMutex;
std::set<const AcmDriverObject*> openDrivers;
std::set<const AcmStream*> openStreams;

HACMDRIVERID IdOf(const AcmDriver* driver) {
  return reinterpret_cast<HACMDRIVERID>(const_cast<AcmDriver*>(driver));
}

// The id is compared with the addresses of the installed drivers and not dereferenced, so a value
// that is no driver gives null. An id handed out earlier also gives null once InstallOnly has left
// its driver out.
const AcmDriver* DriverOf(HACMDRIVERID id) {
  auto driver = reinterpret_cast<const AcmDriver*>(id);
  return AcmRegistry::IsInstalled(driver) ? driver : nullptr;
}

const AcmDriver* OpenedDriver(HACMDRIVER had) {
  std::lock_guard lock(handlesMutex);
  // The object is read under the lock because acmDriverClose deletes it under the same lock. The
  // registry is not asked, so an open driver stays usable after InstallOnly leaves it out.
  return openDrivers.count(had) ? had->driver : nullptr;
}

AcmStream* StreamOf(HACMSTREAM has) {
  auto stream = reinterpret_cast<AcmStream*>(has);
  // The lock covers the lookup alone. The pointer outlives it, so the caller must not close the
  // stream while another call on it is running.
  std::lock_guard lock(handlesMutex);
  return openStreams.count(stream) ? stream : nullptr;
}

// The drivers an operation walks: the one open driver, or all when none is given.
bool DriversFor(HACMDRIVER had, std::vector<const AcmDriver*>* drivers) {
  // This case succeeds even when the list is empty; the enumerations then call nobody back and
  // still answer success.
  if (!had) {
    *drivers = AcmRegistry::Installed();
    return true;
  }
  const AcmDriver* driver = OpenedDriver(had);
  if (!driver) return false;
  *drivers = {driver};
  return true;
}

// A text into a zero-padded narrow field, cut to fit with its zero.
template <size_t N>
void PutText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  // At most N - 1 bytes are copied, so the last byte keeps its zero from the memset: a 32-byte
  // field takes 31 characters.
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

uint32_t LargestRecord(const AcmTag& tag) {
  uint32_t largest = 0;
  for (const AcmFormat& f : tag.Formats) largest = std::max(largest, uint32_t(f.Record.size()));
  return largest;
}

// The enumeration filters, each a test of one format against the filter format.
struct FormatFilter {
  // The table below also decides which flags acmFormatEnumA accepts, so a new filter needs a row
  // there and no other change.
  uint32_t flag;
  bool (*passes)(const AcmDriver& driver, const WAVEFORMATEX& format, const WAVEFORMATEX& filter);
};
// In each row f is the listed format under test and w the caller's filter. CanConvert(w, f) thus
// takes the filter as the source and the listed format as the destination.
constexpr FormatFilter kFormatFilters[] = {
    {ACM_FORMATENUMF_WFORMATTAG,
     [](const AcmDriver&, const WAVEFORMATEX& f, const WAVEFORMATEX& w) {
       return f.wFormatTag == w.wFormatTag;
     }},
    {ACM_FORMATENUMF_NCHANNELS, [](const AcmDriver&, const WAVEFORMATEX& f,
                                   const WAVEFORMATEX& w) { return f.nChannels == w.nChannels; }},
    {ACM_FORMATENUMF_NSAMPLESPERSEC,
     [](const AcmDriver&, const WAVEFORMATEX& f, const WAVEFORMATEX& w) {
       return f.nSamplesPerSec == w.nSamplesPerSec;
     }},
    {ACM_FORMATENUMF_WBITSPERSAMPLE,
     [](const AcmDriver&, const WAVEFORMATEX& f, const WAVEFORMATEX& w) {
       return f.wBitsPerSample == w.wBitsPerSample;
     }},
    {ACM_FORMATENUMF_CONVERT, [](const AcmDriver& d, const WAVEFORMATEX& f,
                                 const WAVEFORMATEX& w) { return d.CanConvert(w, f); }},
    // What a driver would suggest keeps the rate and channels (and for PCM the sample size).
    {ACM_FORMATENUMF_SUGGEST,
     [](const AcmDriver& d, const WAVEFORMATEX& f, const WAVEFORMATEX& w) {
       // With 16-bit stereo PCM at 44,100 Hz as the filter, an IMA ADPCM format of that rate and
       // channel count passes although it has 4 bits, while a 24-bit PCM format fails on the
       // sample size.
       return d.CanConvert(w, f) && f.nSamplesPerSec == w.nSamplesPerSec &&
              f.nChannels == w.nChannels &&
              (f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample == w.wBitsPerSample);
     }},
    {ACM_FORMATENUMF_HARDWARE,
     [](const AcmDriver&, const WAVEFORMATEX&, const WAVEFORMATEX&) { return false; }},
    {ACM_FORMATENUMF_INPUT, [](const AcmDriver&, const WAVEFORMATEX& f,
                               const WAVEFORMATEX&) { return platform::acm::IsUsablePcm(f); }},
    {ACM_FORMATENUMF_OUTPUT,
     [](const AcmDriver& d, const WAVEFORMATEX& f, const WAVEFORMATEX&) { return d.Produces(f); }},
};

// The chosen filters must all pass, and with no flags each format does. `format` must be the head
// of a whole record, because CanConvert reads the cbSize bytes behind a codec destination.
bool Passes(const AcmDriver& driver, const WAVEFORMATEX& format, const WAVEFORMATEX& filter,
            uint32_t flags) {
  for (const FormatFilter& f : kFormatFilters)
    if ((flags & f.flag) && !f.passes(driver, format, filter)) return false;
  return true;
}

}  // namespace

MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, uint32_t fdwEnum) {
  if (!fnCallback) return MMSYSERR_INVALPARAM;
  // Every driver here is global and enabled, so these two flags change nothing.
  if (fdwEnum & ~(ACM_DRIVERENUMF_NOLOCAL | ACM_DRIVERENUMF_DISABLED)) return MMSYSERR_INVALFLAG;
  if (AcmRegistry::EnumerationFails()) return MMSYSERR_ERROR;
  // A callback that answers 0 ends the walk, and the call still counts as a success.
  for (const AcmDriver* driver : AcmRegistry::Installed())
    if (!fnCallback(IdOf(driver), dwInstance, driver->Support)) break;
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, ACMDRIVERDETAILSA* padd, uint32_t fdwDetails) {
  const AcmDriver* driver = DriverOf(hadid);
  if (!driver) return MMSYSERR_INVALHANDLE;
  // cbStruct must at least cover itself, since it is written back below.
  if (!padd || padd->cbStruct < sizeof(uint32_t)) return MMSYSERR_INVALPARAM;
  if (fdwDetails) return MMSYSERR_INVALFLAG;
  // The full record is built on the side and the caller gets as much of it as fits: a cbStruct of
  // 4 yields the size field alone, one of 2,000 yields 928 bytes and is set to 928. Fields not
  // filled here, such as hicon and cFilterTags, stay 0.
  ACMDRIVERDETAILSA details{};
  details.cbStruct = sizeof details;
  details.fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
  details.vdwACM = kAcmVersion;
  details.vdwDriver = driver->Version;
  details.fdwSupport = driver->Support;
  details.cFormatTags = uint32_t(driver->Tags.size());
  PutText(details.szShortName, driver->ShortName);
  PutText(details.szLongName, driver->LongName);
  PutText(details.szCopyright, driver->Copyright);
  PutText(details.szLicensing, driver->Licensing);
  PutText(details.szFeatures, driver->Features);
  uint32_t size = std::min<uint32_t>(padd->cbStruct, sizeof details);
  std::memcpy(padd, &details, size);
  padd->cbStruct = size;
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverOpen(HACMDRIVER* phad, HACMDRIVERID hadid, uint32_t fdwOpen) {
  if (!phad) return MMSYSERR_INVALPARAM;
  *phad = nullptr;
  const AcmDriver* driver = DriverOf(hadid);
  if (!driver) return MMSYSERR_INVALHANDLE;
  if (fdwOpen) return MMSYSERR_INVALFLAG;
  // Belongs to the openDrivers set from the insert on, until acmDriverClose deletes it.
  auto object = new AcmDriverObject{driver};
  std::lock_guard lock(handlesMutex);
  openDrivers.insert(object);
  *phad = object;
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER had, uint32_t fdwClose) {
  if (fdwClose) return MMSYSERR_INVALFLAG;
  std::lock_guard lock(handlesMutex);
  // The erase finds nothing for an unknown or already closed handle, so the delete is reached once
  // per opened driver.
  if (!openDrivers.erase(had)) return MMSYSERR_INVALHANDLE;
  delete had;
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagEnumA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd,
                           ACMFORMATTAGENUMCBA fnCallback, DWORD_PTR dwInstance, uint32_t fdwEnum) {
  if (!paftd || !fnCallback || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA))
    return MMSYSERR_INVALPARAM;
  if (fdwEnum) return MMSYSERR_INVALFLAG;
  std::vector<const AcmDriver*> drivers;
  if (!DriversFor(had, &drivers)) return MMSYSERR_INVALHANDLE;
  for (const AcmDriver* driver : drivers) {
    for (size_t i = 0; i < driver->Tags.size(); ++i) {
      const AcmTag& tag = driver->Tags[i];
      // The caller's one record is refilled for each tag, so a callback must copy what it wants to
      // keep. The tag index starts again at 0 with each driver.
      paftd->cbStruct = sizeof(ACMFORMATTAGDETAILSA);
      paftd->dwFormatTagIndex = uint32_t(i);
      paftd->dwFormatTag = tag.FormatTag;
      paftd->cbFormatSize = LargestRecord(tag);
      paftd->fdwSupport = driver->Support;
      paftd->cStandardFormats = uint32_t(tag.Formats.size());
      PutText(paftd->szFormatTag, tag.Name);
      if (!fnCallback(IdOf(driver), paftd, dwInstance, driver->Support)) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnumA(HACMDRIVER had, ACMFORMATDETAILSA* pafd, ACMFORMATENUMCBA fnCallback,
                        DWORD_PTR dwInstance, uint32_t fdwEnum) {
  if (!pafd || !fnCallback || pafd->cbStruct < sizeof(ACMFORMATDETAILSA) || !pafd->pwfx ||
      pafd->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  uint32_t known = 0;
  for (const FormatFilter& f : kFormatFilters) known |= f.flag;
  if (fdwEnum & ~known) return MMSYSERR_INVALFLAG;
  std::vector<const AcmDriver*> drivers;
  if (!DriversFor(had, &drivers)) return MMSYSERR_INVALHANDLE;
  // Kept apart because cbwfx carries the size of the current format during the callbacks.
  const uint32_t room = pafd->cbwfx;
  // Tested before anything is written and regardless of the filter: with the Microsoft ADPCM
  // driver in the walk, the buffer needs 50 bytes even if its formats would be filtered out.
  // ACM_METRIC_MAX_SIZE_FORMAT of acmMetrics gives the figure to allocate.
  for (const AcmDriver* driver : drivers)
    if (driver->MaxFormatSize() > room) return MMSYSERR_INVALPARAM;

  // Each format is handed over in the caller's buffer; the filter is put back at the end.
  auto buffer = reinterpret_cast<uint8_t*>(pafd->pwfx);
  std::vector<uint8_t> caller(buffer, buffer + room);
  // A copy, since the first format handed over overwrites the filter in the buffer. The 18-byte
  // head is enough: the tests read the filter field by field or as a PCM source.
  WAVEFORMATEX filter;
  std::memcpy(&filter, buffer, sizeof filter);
  bool go = true;
  for (const AcmDriver* driver : drivers) {
    for (const AcmTag& tag : driver->Tags) {
      // Once `go` is false the outer loops still run to their end, but no further format is
      // offered.
      for (size_t i = 0; go && i < tag.Formats.size(); ++i) {
        const AcmFormat& format = tag.Formats[i];
        if (!Passes(*driver, format.Head(), filter, fdwEnum)) continue;
        std::memcpy(buffer, format.Record.data(), format.Record.size());
        pafd->cbStruct = sizeof(ACMFORMATDETAILSA);
        pafd->cbwfx = uint32_t(format.Record.size());
        // The position within the tag's full list, so formats that the filter left out are counted
        // too.
        pafd->dwFormatIndex = uint32_t(i);
        pafd->dwFormatTag = tag.FormatTag;
        pafd->fdwSupport = driver->Support;
        PutText(pafd->szFormat, format.Description);
        go = fnCallback(IdOf(driver), pafd, dwInstance, driver->Support);
      }
    }
  }
  // The whole buffer is restored, not just the 18 bytes of the filter, because longer records have
  // overwritten what stood behind it.
  std::memcpy(buffer, caller.data(), room);
  pafd->cbwfx = room;
  return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ hao, uint32_t uMetric, void* pMetric) {
  if (!pMetric) return MMSYSERR_INVALPARAM;
  uint32_t* value = static_cast<uint32_t*>(pMetric);
  std::vector<const AcmDriver*> drivers;
  // Nothing in the handle tells its kind, so it is tried as an open driver, a driver id and a
  // stream in turn. Each test merely looks the address up.
  if (!hao) {
    drivers = AcmRegistry::Installed();
  } else if (const AcmDriver* opened =
                 OpenedDriver(static_cast<HACMDRIVER>(const_cast<void*>(hao)))) {
    drivers = {opened};
  } else if (const AcmDriver* id = DriverOf(static_cast<HACMDRIVERID>(const_cast<void*>(hao)))) {
    drivers = {id};
  } else if (AcmStream* stream = StreamOf(static_cast<HACMSTREAM>(const_cast<void*>(hao)))) {
    drivers = {&stream->Driver()};
  } else {
    return MMSYSERR_INVALHANDLE;
  }
  switch (uMetric) {
    case ACM_METRIC_COUNT_DRIVERS:
      // The count is a figure of the manager as a whole, so even a valid handle is refused here.
      if (hao) return MMSYSERR_INVALHANDLE;
      *value = uint32_t(drivers.size());
      return MMSYSERR_NOERROR;
    case ACM_METRIC_MAX_SIZE_FORMAT:
      *value = 0;
      for (const AcmDriver* d : drivers) *value = std::max(*value, d->MaxFormatSize());
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, DWORD_PTR /*dwCallback*/,
                       DWORD_PTR /*dwInstance*/, uint32_t fdwOpen) {
  // Cleared ahead of the checks, so that a failed open leaves a null handle behind.
  if (phas) *phas = nullptr;
  if (!pwfxSrc || !pwfxDst) return MMSYSERR_INVALPARAM;
  constexpr uint32_t kKnown =
      ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME;
  if (fdwOpen & ~kKnown) return MMSYSERR_INVALFLAG;
  // Conversions run in the caller's call; there are no filters.
  if ((fdwOpen & ACM_STREAMOPENF_ASYNC) || pwfltr) return MMSYSERR_NOTSUPPORTED;
  bool query = fdwOpen & ACM_STREAMOPENF_QUERY;
  if (!query && !phas) return MMSYSERR_INVALPARAM;
  std::vector<const AcmDriver*> drivers;
  // PCM to PCM is the converter's, which it is asked alone: the other drivers are known only
  // once FFmpeg is loaded to tell which codecs it has, and a rip that converts nothing needs
  // none of it.
  const AcmDriver* converter = had ? nullptr : AcmRegistry::InstalledConverter();
  // A PCM pair that the converter refuses falls through to the full list. No codec driver takes a
  // PCM destination, so it ends in ACMERR_NOTPOSSIBLE.
  if (converter && pwfxSrc->wFormatTag == WAVE_FORMAT_PCM &&
      pwfxDst->wFormatTag == WAVE_FORMAT_PCM && converter->CanConvert(*pwfxSrc, *pwfxDst))
    drivers = {converter};
  else if (!DriversFor(had, &drivers))
    return MMSYSERR_INVALHANDLE;
  // Stays the answer when no driver claims the pair. Otherwise the first driver in list order
  // whose stream opens is used, and a failed open moves on to the next one.
  MMRESULT result = ACMERR_NOTPOSSIBLE;
  for (const AcmDriver* driver : drivers) {
    if (!driver->CanConvert(*pwfxSrc, *pwfxDst)) continue;
    // A query opens the stream too, so that it answers what a real open would.
    std::unique_ptr<AcmStream> stream = AcmStream::Open(*driver, *pwfxSrc, *pwfxDst, &result);
    if (!stream) continue;
    // The trial stream is destroyed on return, and *phas stays null if it was given.
    if (query) return MMSYSERR_NOERROR;
    std::lock_guard lock(handlesMutex);
    // Registered before the unique_ptr lets go, so an insert that throws still frees the stream.
    // After the release the handle owns it, and acmStreamClose deletes it.
    openStreams.insert(stream.get());
    *phas = reinterpret_cast<HACMSTREAM>(stream.release());
    return MMSYSERR_NOERROR;
  }
  return result;
}

MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize) {
  AcmStream* stream = StreamOf(has);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  // ACM_STREAMSIZEF_SOURCE is 0, so a call without the destination bit gives a source length.
  if (fdwSize & ~ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
  return stream->Size(cbInput, pdwOutputBytes, fdwSize);
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare) {
  AcmStream* stream = StreamOf(has);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (fdwPrepare) return MMSYSERR_INVALFLAG;
  return stream->Prepare(pash);
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert) {
  AcmStream* stream = StreamOf(has);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Asked after the handle lookup, so that a call with a bad handle does not use up the registry's
  // countdown.
  if (platform::acm::AcmRegistry::ConversionFails()) return MMSYSERR_ERROR;
  return stream->Convert(pash, fdwConvert);
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare) {
  AcmStream* stream = StreamOf(has);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (fdwUnprepare) return MMSYSERR_INVALFLAG;
  return stream->Unprepare(pash);
}

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose) {
  if (fdwClose) return MMSYSERR_INVALFLAG;
  auto stream = reinterpret_cast<AcmStream*>(has);
  {
    std::lock_guard lock(handlesMutex);
    // Erasing first makes the handle unknown to later calls and lets a single close reach the
    // delete, which then runs without holding up other handles.
    if (!openStreams.erase(stream)) return MMSYSERR_INVALHANDLE;
  }
  delete stream;
  return MMSYSERR_NOERROR;
}

}  // namespace corvane
