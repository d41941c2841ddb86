// corvane codecs: what --format acm and --format wma can be given, as the ripper
// control lists it: the compression manager's tags with their driver and formats, and the
// Windows Media Audio codecs with theirs.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Values.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace {

// Gathers what the control reports through callbacks, for Run to read between its calls. tags
// grows over the whole run, while Run empties formats before asking for the next tag's.
// errorNumber is 0 until an error is reported; a later error replaces an earlier one.
class CatalogueEvents : public corvane::cCorvaneEvents {
 public:
  std::vector<std::string> tags, formats;
  int32_t errorNumber = 0;
  std::string errorText;

  void TagCodecs(const std::string& name) override { tags.push_back(name); }
  void TagFormats(const std::string& description) override { formats.push_back(description); }
  void Error(int32_t number, const std::string& text) override {
    errorNumber = number;
    errorText = text;
  }
};

// The lines of GetTagInfo's answer, in order: name, features, copyright, licensing.
struct DriverLine {
  const char* key;
};
// The position is the meaning: PrintJson pairs row l with line l of the driver's answer, so a row
// moved or inserted here labels the lines wrongly.
constexpr DriverLine kDriverLines[] = {{"driver"}, {"features"}, {"copyright"}, {"licensing"}};

// Splits at CR LF and keeps empty lines, so the positions kDriverLines counts on hold:
// "A\r\n\r\nB" gives "A", "" and "B". A trailing CR LF adds no empty line, and an empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // After the last line this may land past the end of the text, which ends the loop.
    at = end + 2;
  }
  return lines;
}

struct AcmTag {
  std::string name;
  std::vector<std::string> driver;  // as kDriverLines
  std::vector<std::string> formats;
};

struct WmaCodec {
  std::string name;
  std::vector<std::string> formats;
};

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + cli::JsonString(items[i]);
  return out + "]";
}

void PrintJson(const std::vector<AcmTag>& acm, const std::vector<WmaCodec>& wma) {
  std::string out = "{\"acm\": [";
  for (size_t i = 0; i < acm.size(); ++i) {
    out += std::string(i ? ", " : "") + "{\"tag\": " + cli::JsonString(acm[i].name);
    // Every key is written for every tag; a driver that answered with fewer lines gets empty
    // strings, so readers find the same keys throughout.
    for (size_t l = 0; l < std::size(kDriverLines); ++l)
      out += std::string(", \"") + kDriverLines[l].key +
             "\": " + cli::JsonString(l < acm[i].driver.size() ? acm[i].driver[l] : "");
    out += ", \"formats\": " + JsonList(acm[i].formats) + "}";
  }
  out += "], \"wma\": [";
  // The index is the position in wma, the same number Run passed to WMACodecFormats for that
  // codec.
  for (size_t i = 0; i < wma.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) +
           ", \"codec\": " + cli::JsonString(wma[i].name) +
           ", \"formats\": " + JsonList(wma[i].formats) + "}";
  std::printf("%s]}\n", out.c_str());
}

void PrintText(const std::vector<AcmTag>& acm, const std::vector<WmaCodec>& wma) {
  std::printf("Compression manager (--format acm --acm-tag TAG --acm-format FORMAT):\n");
  for (const AcmTag& tag : acm) {
    std::printf("  %s", tag.name.c_str());
    if (!tag.driver.empty()) std::printf("  (%s)", tag.driver.front().c_str());
    std::printf("\n");
    for (const std::string& f : tag.formats) std::printf("      %s\n", f.c_str());
  }
  std::printf("Windows Media Audio (--format wma --wma-codec I --wma-format J):\n");
  for (size_t i = 0; i < wma.size(); ++i) {
    std::printf("  %zu  %s\n", i, wma[i].name.c_str());
    for (size_t f = 0; f < wma[i].formats.size(); ++f)
      std::printf("      %zu  %s\n", f, wma[i].formats[f].c_str());
  }
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  // Declared before the control that is given its address, so it is destroyed after it.
  CatalogueEvents events;
  corvane::cCorvane control(&events);
  if (control.Init() != 0)
    cli::Fail(cli::Fault::LibraryFailed, {events.errorText}, events.errorNumber);
  control.GetTags(0, 0, 0, 0, corvane::ACM_ALL);
  // GetTags is judged by the error callback. Reading events here counts on the callbacks having
  // been made by the time the call returns.
  if (events.errorNumber)
    cli::Fail(cli::Fault::LibraryFailed, {events.errorText}, events.errorNumber);
  std::vector<AcmTag> acm;
  for (const std::string& name : events.tags) {
    // Without this, each tag would also list the formats of the tags before it.
    events.formats.clear();
    control.GetFormatsByTag(name);
    acm.push_back({name, Lines(control.GetTagInfo(name)), events.formats});
  }
  std::vector<WmaCodec> wma;
  std::vector<std::string> codecs = control.WMACodecs();
  for (size_t i = 0; i < codecs.size(); ++i)
    wma.push_back({codecs[i], control.WMACodecFormats(int32_t(i))});

  if (args.Flag("--json"))
    PrintJson(acm, wma);
  else
    PrintText(acm, wma);
  return 0;
}

const cli::Registrar kRegistrar({
    "codecs",
    cli::kCodecs,
    "",
    "lists what --format acm and --format wma can name: the compression manager's tags with "
    "their driver and formats, and the Windows Media Audio codecs with theirs.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
