// corvane_iscsi_target --disc DISC.cue... [--port N] [--port-file FILE] [--mailbox DIR]
//                      [--log FILE] [--request LINE]... [--limit SECONDS] [--name IQN]
// Serves the discs' virtual drive as an iSCSI logical unit on 127.0.0.1 until SIGTERM or
// the time limit. The first disc is in the drive at the start; --request lines (as the
// mailbox takes them) run before the first connection.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiscChanger.h"
#include "IscsiTarget.h"

namespace {

std::atomic<bool> stopRequested{false};

void Stop(int) {
  stopRequested = true;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "corvane_iscsi_target: %s\nusage: corvane_iscsi_target --disc DISC.cue... "
               "[--port N] [--port-file FILE] [--mailbox DIR] [--log FILE] [--request LINE]... "
               "[--limit SECONDS] [--name IQN]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> discs, requests;
  std::string portFile, mailbox, log, name = "iqn.2025-01.test.corvane:cd";
  long port = 0, limit = 600;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage(("no value after " + option).c_str());
    std::string value = argv[++i];
    try {
      if (option == "--disc")
        discs.push_back(value);
      else if (option == "--port")
        port = std::stol(value);
      else if (option == "--port-file")
        portFile = value;
      else if (option == "--mailbox")
        mailbox = value;
      else if (option == "--log")
        log = value;
      else if (option == "--request")
        requests.push_back(value);
      else if (option == "--limit")
        limit = std::stol(value);
      else if (option == "--name")
        name = value;
      else
        return Usage(("unknown option " + option).c_str());
    } catch (const std::logic_error&) {
      return Usage(("not a number: " + value).c_str());
    }
  }
  if (discs.empty()) return Usage("name at least one --disc");
  if (port < 0 || port > 65535 || limit <= 0) return Usage("port or limit out of range");

  try {
    corvane::DiscChanger changer(discs, mailbox, log);
    for (const std::string& r : requests) {
      std::string reply = changer.Run(r);
      if (reply.rfind("error", 0) == 0) throw std::runtime_error("request \"" + r + "\": " + reply);
    }
    corvane::iscsi::IscsiTarget target(changer, name, uint16_t(port));
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    std::signal(SIGPIPE, SIG_IGN);
    if (!portFile.empty()) {
      // Written whole under another name first: a waiting script never reads half of it.
      std::string tmp = portFile + ".tmp";
      std::ofstream(tmp) << target.Port() << "\n";
      std::rename(tmp.c_str(), portFile.c_str());
    }
    std::fprintf(stderr, "iscsi target: %s on 127.0.0.1:%u\n", name.c_str(), target.Port());
    target.Run(stopRequested, std::chrono::seconds(limit));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane_iscsi_target: %s\n", e.what());
    return 1;
  }
  return 0;
}
