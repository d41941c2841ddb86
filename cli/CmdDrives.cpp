// corvane drives: the CD drives (and attached disc images), by letter, index and name, as
// the ripper control lists them.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/Values.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace {

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  cli::AttachedImages images(args.List("--image"));
  corvane::cCorvane control;
  control.DriveAccess(cli::DriveAccessNamed(args.Text("--backend")));
  if (control.Init() != 0) cli::Fail(cli::Fault::NoDrive);
  // Each text is the letter, ": " and the name.
  const std::vector<std::string> drives = control.GetDevices();
  std::string out = args.Flag("--json") ? "[" : "";
  for (size_t i = 0; i < drives.size(); ++i) {
    const std::string letter = drives[i].substr(0, 1);
    const std::string name = cli::InquiryName(drives[i]);
    if (args.Flag("--json"))
      out += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(i) +
             ", \"letter\": " + cli::JsonString(letter) + ", \"name\": " + cli::JsonString(name) +
             "}";
    else
      out += letter + ": " + name + "\n";
  }
  if (args.Flag("--json")) out += "]\n";
  std::fputs(out.c_str(), stdout);
  if (drives.empty()) cli::Fail(cli::Fault::NoDrive);
  return 0;
}

const cli::Registrar kRegistrar({
    "drives",
    cli::kDrives,
    "",
    "lists the CD drives and the disc images attached: letter and name, in index order.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
