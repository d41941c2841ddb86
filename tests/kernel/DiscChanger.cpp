/*
 * Keeps one virtual drive per CUE sheet and applies requests to the one that is current. Poll
 * takes a line from the mailbox folder, Run carries it out through the request table, and the
 * reply goes back as a file. Record runs beside this and counts commands by opcode, which the
 * "seen" request reads back. Nothing here takes a lock, so Poll, Run and Record must not overlap
 * on different threads.
 */
#include "DiscChanger.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Mmc.h"

namespace corvane {

namespace {

// The bytes 0x12 0x00 become "12 00"; the blank goes before every byte but the first.
std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", p[i]);
    out += byte;
  }
  return out;
}

// True when the whole text is a number: "12x" and "" fail. A minus sign is accepted, so callers
// check the range themselves.
bool Number(const std::string& text, long& n, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The functions are plain pointers without captures, so the state they change is handed to them by
// reference.
struct Request {
  const char* verb;
  std::string (*run)(std::vector<std::shared_ptr<platform::VirtualDrive>>& drives, size_t& current,
                     const std::string& argument);
};

platform::DriveFaults& FaultsOf(std::vector<std::shared_ptr<platform::VirtualDrive>>& drives,
                                size_t current) {
  return *drives[current]->Faults();
}

const Request kRequests[] = {
    // another disc goes in, as a changer swaps them: the drive tells of a new medium
    {"insert",
     [](auto& drives, size_t& current, const std::string& arg) -> std::string {
       long k;
       if (!Number(arg, k) || k < 0 || size_t(k) >= drives.size()) return "error: no such disc";
       current = size_t(k);
       // Comes after the switch, so that the drive now being served is the one that reports the
       // new medium.
       FaultsOf(drives, current).ChangeMedium();
       return "ok";
     }},
    {"fail-sector",
     [](auto& drives, size_t& current, const std::string& arg) -> std::string {
       long lba;
       if (!Number(arg, lba) || lba < 0) return "error: not a block address";
       FaultsOf(drives, current).FailSector(int32_t(lba));
       return "ok";
     }},
    {"not-ready",
     [](auto& drives, size_t& current, const std::string& arg) -> std::string {
       if (arg != "on" && arg != "off") return "error: on or off";
       // An empty optional ends the not-ready state.
       FaultsOf(drives, current)
           .StayNotReady(arg == "on" ? std::optional(mmc::kNotReady) : std::nullopt);
       return "ok";
     }},
    {"clear",
     [](auto& drives, size_t& current, const std::string&) -> std::string {
       FaultsOf(drives, current).Clear();
       return "ok";
     }},
    {"tray",
     [](auto& drives, size_t& current, const std::string&) -> std::string {
       return FaultsOf(drives, current).TrayOpen() ? "open" : "closed";
     }},
};

}  // namespace

DiscChanger::DiscChanger(const std::vector<std::string>& cuePaths, std::string mailbox,
                         std::string logPath)
    : mailbox_(std::move(mailbox)) {
  for (const std::string& cue : cuePaths)
    drives_.push_back(platform::VirtualDrive::FromCueSheet(cue));
  // Drive() indexes the list unchecked, so an empty one is refused here.
  if (drives_.empty()) throw std::invalid_argument("the target needs at least one disc");
  // If the log cannot be opened, log_ stays null and the target runs on without a log.
  if (!logPath.empty()) log_ = std::fopen(logPath.c_str(), "w");
}

DiscChanger::~DiscChanger() {
  if (log_) std::fclose(log_);
}

void DiscChanger::Record(const uint8_t* cdb, size_t length,
                         const platform::VirtualDrive::Answer& answer) {
  // Counted before the log check, so "seen" works without a log file. The first byte of a command
  // block is its opcode, which is the key.
  Seen& seen = seen_[cdb[0]];
  ++seen.count;
  seen.last = Hex(cdb, length);
  if (!log_) return;
  std::fprintf(log_, "disc %zu: %s -> status %02x", current_, seen.last.c_str(), answer.status);
  if (answer.status)
    std::fprintf(log_, " sense %x/%02x/%02x", answer.sense.key, answer.sense.asc,
                 answer.sense.ascq);
  std::fprintf(log_, ", %u bytes\n", answer.transferred);
  // Flushed per command so that a test can read the log while the target is still running.
  std::fflush(log_);
}

std::string DiscChanger::Run(const std::string& request) {
  std::istringstream words(request);
  std::string verb, argument;
  words >> verb >> argument;
  // Handled here because it needs seen_, which the table's functions are not given.
  if (verb == "seen") {
    // How often a command was sent (its opcode in hex), and its last command block.
    long opcode;
    // Read as hex: "seen 28" asks for opcode 0x28. The reply might be "2 28 00 ...", or just "0"
    // when it was never sent.
    if (!Number(argument, opcode, 16) || opcode < 0 || opcode > 0xFF) return "error: opcode";
    const Seen& seen = seen_[uint8_t(opcode)];
    return std::to_string(seen.count) + (seen.count ? " " + seen.last : "");
  }
  for (const Request& r : kRequests)
    if (verb == r.verb) return r.run(drives_, current_, argument);
  return "error: unknown request \"" + verb + "\"";
}

void DiscChanger::Poll() {
  if (mailbox_.empty()) return;
  std::string path = mailbox_ + "/request";
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  std::getline(in, line);
  in.close();
  // Removed before it is carried out, so the next poll does not run the same request again.
  std::remove(path.c_str());
  std::string reply = Run(line);
  if (log_) std::fprintf(log_, "request \"%s\" -> %s\n", line.c_str(), reply.c_str());
  // Written whole under another name first: the waiting side never reads half a reply.
  std::string tmp = mailbox_ + "/reply.tmp";
  // The temporary stream closes at the end of this statement, so the reply is on file before the
  // rename.
  std::ofstream(tmp) << reply << "\n";
  std::rename(tmp.c_str(), (mailbox_ + "/reply").c_str());
}

}  // namespace corvane
