// The drive a test target serves and the discs it can hold: one virtual drive per CUE
// sheet, one of them in at a time. A test running elsewhere (inside a virtual machine)
// changes discs and faults through a mailbox folder: it writes one request line to
// "request" and waits for "reply". Every command the drive runs is counted and logged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/VirtualDrive.h"

namespace corvane {

class DiscChanger {
 public:
  // Throws platform::CueSheet::Error for a sheet that cannot be used.
  DiscChanger(const std::vector<std::string>& cuePaths, std::string mailbox, std::string logPath);
  ~DiscChanger();
  DiscChanger(const DiscChanger&) = delete;
  DiscChanger& operator=(const DiscChanger&) = delete;

  platform::VirtualDrive& Drive() { return *drives_[current_]; }
  void Record(const uint8_t* cdb, size_t length, const platform::VirtualDrive::Answer& answer);
  // Carries out the request waiting in the mailbox, if there is one.
  void Poll();
  // One request line, as the mailbox takes it; answers the reply line.
  std::string Run(const std::string& request);

 private:
  struct Seen {
    uint64_t count = 0;
    std::string last;  // the last command block, in hex
  };

  std::vector<std::shared_ptr<platform::VirtualDrive>> drives_;
  size_t current_ = 0;
  std::string mailbox_;
  FILE* log_ = nullptr;
  std::map<uint8_t, Seen> seen_;
};

}  // namespace corvane
