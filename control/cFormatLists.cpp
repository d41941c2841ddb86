/*
 * Answers two kinds of listing request for the control. The Windows Media Audio methods fetch the
 * control's encoder afresh on each call and return its names directly. The compression manager
 * methods share the control's catalogue: GetTags sets the filter and builds the listing, while
 * GetTagInfo and GetFormatsByTag only search what the catalogue holds at that moment. Their
 * results therefore depend on the listing built last. Tag and format names go to the host as
 * events.
 */
#include "control/cFormatLists.h"

#include "control/mdlErrors.h"
#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "encoders/mdlACM.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

std::string NameOf(const mdlACM::ACMTagEntry& tag) {
  return mdlACM::FieldText(tag.Details.szFormatTag);
}

// Both pointers are set or both are null. They point into the catalogue's own lists, so they must
// not be used after a rebuild.
struct TagAt {
  const mdlACM::ACMDriverEntry* driver;
  const mdlACM::ACMTagEntry* tag;
};

// The first tag of the catalogue, drivers in order and tags in order, whose name passes.
template <typename Test>
TagAt FirstTag(const mdlACM::Catalogue& catalogue, Test passes) {
  for (const mdlACM::ACMDriverEntry& driver : catalogue.Drivers)
    for (const mdlACM::ACMTagEntry& tag : driver.Tags)
      if (passes(NameOf(tag))) return {&driver, &tag};
  return {nullptr, nullptr};
}

TagAt FirstTagBeginningWith(const mdlACM::Catalogue& catalogue, const std::string& prefix) {
  return FirstTag(catalogue, [&](const std::string& name) {
    // The match is case-sensitive. A name shorter than the prefix fails, and an empty prefix
    // matches the first tag of the catalogue.
    return name.compare(0, prefix.size(), prefix) == 0;
  });
}

// The driver details GetTagInfo shows, line by line.
using DetailsField = std::string (*)(const ACMDRIVERDETAILS&);
const DetailsField kInfoLines[] = {
    [](const ACMDRIVERDETAILS& d) { return mdlACM::FieldText(d.szLongName); },
    [](const ACMDRIVERDETAILS& d) { return mdlACM::FieldText(d.szFeatures); },
    [](const ACMDRIVERDETAILS& d) { return mdlACM::FieldText(d.szCopyright); },
    [](const ACMDRIVERDETAILS& d) { return mdlACM::FieldText(d.szLicensing); },
};

}  // namespace

cFormatLists::cFormatLists(Impl& control) : control_(control) {
  control_.RequireInit();
}

// The local shared_ptr ends with the call, so the reference returned is good only while another
// owner, such as the control, keeps the encoder.
EncWMA& cFormatLists::Wma() {
  std::shared_ptr<EncWMA> wma = control_.EncoderAs<EncWMA>(CONVERT_TO_WMA);
  if (!wma) throw Error(ERR_NOT_INIT, "The control is not initialised (call Init)");
  return *wma;
}

int32_t cFormatLists::WMACodecsX() {
  return Wma().CodecsCount();
}

std::string cFormatLists::WMACodecXVal(int32_t index) {
  try {
    return Wma().codecname(index);
  } catch (const Error& e) {
    // Wma() runs inside the try as well, so its ERR_NOT_INIT also passes through Public.
    throw mdlErrors::Public(e, ERR_NO_SUCH_CODEC,
                            "No Windows Media Audio codec " + std::to_string(index));
  }
}

std::vector<std::string> cFormatLists::WMACodecs() {
  std::vector<std::string> names;
  // The count is read once, and one name that throws loses the whole list.
  for (int32_t i = 0, n = WMACodecsX(); i < n; ++i) names.push_back(WMACodecXVal(i));
  return names;
}

int32_t cFormatLists::WMACodecsFormatsX(int32_t codec) {
  return Wma().CodecFormatCount(codec);
}

std::string cFormatLists::WMACodecFormatXVal(int32_t codec, int32_t format) {
  try {
    return Wma().CodecFormatName(codec, format);
  } catch (const Error& e) {
    throw mdlErrors::Public(e, ERR_NO_SUCH_CODEC,
                            "No Windows Media Audio format " + std::to_string(format) +
                                " of codec " + std::to_string(codec));
  }
}

std::vector<std::string> cFormatLists::WMACodecFormats(int32_t codec) {
  std::vector<std::string> names;
  for (int32_t i = 0, n = WMACodecsFormatsX(codec); i < n; ++i)
    names.push_back(WMACodecFormatXVal(codec, i));
  return names;
}

int32_t cFormatLists::GetTags(int32_t formatTag, int32_t samplesPerSec, int32_t channels,
                              int32_t bitsPerSample, eTagsMode mode) {
  mdlACM::Catalogue& catalogue = *control_.catalogue;
  // The filter is part of the catalogue, which is all BuildACMListing is given, so it must be
  // filled in before that call.
  mdlACM::ListingFilter& filter = catalogue.Filter;
  // A zero stands for CD audio, as PCM.
  filter.FormatTag = formatTag ? uint16_t(formatTag) : WAVE_FORMAT_PCM;
  filter.SamplesPerSec = uint32_t(samplesPerSec ? samplesPerSec : kCdSampleRate);
  filter.Channels = uint16_t(channels ? channels : kCdChannels);
  filter.BitsPerSample = uint16_t(bitsPerSample ? bitsPerSample : kCdBitsPerSample);
  filter.Flags = uint32_t(mode);
  if (!mdlACM::BuildACMListing(catalogue)) {
    control_.RaiseError(ERR_ENUM_CODECS, "Could not enum codecs.");
    return 0;
  }
  std::vector<std::string> names;
  int32_t answer = 0;
  for (const mdlACM::ACMDriverEntry& driver : catalogue.Drivers) {
    // A driver without tags has nothing to report.
    if (driver.Tags.empty()) continue;
    const std::string first = NameOf(driver.Tags.front());
    // The search covers all drivers, so a tag of the same name under an earlier driver is the one
    // whose formats are tested. It always finds something, at the latest this driver's own first
    // tag.
    TagAt named = FirstTag(catalogue, [&](const std::string& name) { return name == first; });
    if (named.tag->Formats.empty()) continue;
    for (const mdlACM::ACMTagEntry& tag : driver.Tags) names.push_back(NameOf(tag));
    // Overwritten, not summed: reported drivers with 3 and then 2 tags raise five events and give
    // 2.
    answer = int32_t(driver.Tags.size());
  }
  for (const std::string& name : names) control_.RaiseTagCodecs(name);
  return answer;
}

std::string cFormatLists::GetTagInfo(const std::string& prefix) {
  TagAt found = FirstTagBeginningWith(*control_.catalogue, prefix);
  if (!found.tag) return {};
  std::string info;
  // An empty field still adds its line end, so a match always yields four lines.
  for (DetailsField line : kInfoLines) info += line(found.driver->Details) + "\r\n";
  return info;
}

int32_t cFormatLists::GetFormatsByTag(const std::string& prefix) {
  TagAt found = FirstTagBeginningWith(*control_.catalogue, prefix);
  if (!found.tag) return 0;
  // The texts are copied first because found.tag may dangle once a handler has run.
  std::vector<std::string> descriptions;
  for (const mdlACM::ACMFormatEntry& format : found.tag->Formats)
    descriptions.push_back(mdlACM::FieldText(format.Details.szFormat));
  for (const std::string& description : descriptions) control_.RaiseTagFormats(description);
  // One less than the number of events: three formats give 2, and a tag without formats gives -1.
  return int32_t(descriptions.size()) - 1;
}

}  // namespace corvane
