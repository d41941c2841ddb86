// corvane [--image FILE.cue]... drives [--json]: the CD drives, as the pass-through
// backend finds and names them.
#include <cstdio>
#include <string>

#include "cdrom/cdSPTI.h"
#include "cli/AttachedImages.h"
#include "cli/Command.h"

namespace corvane {

namespace {

int Run(cli::Args& args, const cli::Globals& globals) {
  bool json = args.Flag("--json");
  if (!args.Rest().empty()) throw cli::UsageError("drives takes no words");
  cli::AttachedImages images(globals.images);
  cdSPTI spti;
  int32_t count = spti.InitMe() == CDACCESS_OK ? spti.DeviceCount() : 0;
  if (json) {
    std::string out = "[";
    for (int32_t i = 0; i < count; ++i)
      out += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) +
             ", \"letter\": " + cli::JsonString(spti.DeviceChar(i)) +
             ", \"name\": " + cli::JsonString(spti.DeviceName(i)) + "}";
    std::printf("%s]\n", out.c_str());
  } else {
    for (int32_t i = 0; i < count; ++i)
      std::printf("%s: %s\n", spti.DeviceChar(i).c_str(), spti.DeviceName(i).c_str());
    if (count == 0) std::fprintf(stderr, "corvane drives: no CD drive found\n");
  }
  return 0;
}

cli::Registrar registrar({"drives", "drives [--json]", Run});

}  // namespace

}  // namespace corvane
