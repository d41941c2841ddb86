// corvane check-log: tells whether rip logs are as rip-disc wrote them, by the checksum
// line each ends in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/LogSeal.h"

namespace corvane {

namespace {

// Why a log cannot be checked; empty when it was read.
std::string Unreadable(const std::string& path, int openError, const std::ifstream& in) {
  // The error_code overload does not throw. A path that does not exist gives a status that is
  // neither a folder nor existing, so it falls through to openError. The type is asked first
  // because opening a folder for reading can succeed on Linux, which leaves openError at 0.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) return "it is a folder";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return "it is not a file";
  if (openError != 0) return std::strerror(openError);
  if (in.bad()) return "the file system refused to read it";
  return {};
}

int Run(const cli::Args& args) {
  if (args.Words().empty()) throw cli::UsageError("name at least one log");
  int status = 0;
  for (const std::string& path : args.Words()) {
    std::ifstream in(path, std::ios::binary);
    // errno is saved at once, since later library calls may overwrite it, the status query in
    // Unreadable among them.
    const int openError = in ? 0 : errno;
    std::ostringstream text;
    // An empty file puts the fail state on text, not on in, so it reaches CheckSeal as an empty
    // string.
    if (in) text << in.rdbuf();
    if (std::string why = Unreadable(path, openError, in); !why.empty()) {
      std::fprintf(stderr, "corvane check-log: cannot read %s: %s\n", path.c_str(), why.c_str());
      // An unreadable log fails the command, but the ones after it are still checked.
      status = cli::kExitFailure;
      continue;
    }
    static constexpr struct {
      cli::SealState state;
      const char* verdict;
    } kVerdicts[] = {
        {cli::SealState::Intact, "as written: its checksum holds"},
        {cli::SealState::Changed, "CHANGED since it was written: its checksum does not hold"},
        {cli::SealState::Missing, "has no checksum line: not a rip-disc log, or cut short"},
    };
    const cli::SealState state = cli::CheckSeal(text.str());
    for (const auto& row : kVerdicts)
      if (row.state == state && !args.Quiet()) std::printf("%s: %s\n", path.c_str(), row.verdict);
    // Decided apart from the table: a quiet run drops the verdict yet keeps the exit status, and a
    // state without a row would print nothing but still fail.
    if (state != cli::SealState::Intact) status = cli::kExitFailure;
  }
  return status;
}

const cli::Registrar kRegistrar({
    "check-log",
    cli::kCheckLog,
    "FILE...",
    "tells whether rip logs are as rip-disc wrote them, by the SHA-256 of the lines above "
    "the checksum line each ends in.",
    "Exit status: 0 every log is as written, 1 one is not (changed, cut short, unreadable), "
    "2 usage. The checksum is an integrity mark, not a signature: it tells edits made "
    "without writing the line anew. By hand: head -n -1 FILE | sha256sum prints the digits "
    "the last line ends in.",
    Run,
});

}  // namespace

}  // namespace corvane
