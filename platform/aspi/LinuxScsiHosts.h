// The machine's SCSI hosts as host adapters 1 and up of the ASPI layer: SCSI host N is
// adapter N + 1, its devices the sg devices on channel 0 of that host, each a target (and
// logical unit) by its SCSI id. Commands go through SG_IO.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/aspi/AspiDevice.h"

namespace corvane {

namespace platform {

// The system calls the hosts are reached through, and the root their devices lie under.
struct ScsiSystemCalls {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
  std::string root = "/";

  static ScsiSystemCalls Real();
};

class LinuxScsiDevice : public AspiDevice {
 public:
  LinuxScsiDevice(ScsiSystemCalls calls, int fd, uint8_t type)
      : calls_(calls), fd_(fd), type_(type) {}
  ~LinuxScsiDevice() override;
  LinuxScsiDevice(const LinuxScsiDevice&) = delete;
  LinuxScsiDevice& operator=(const LinuxScsiDevice&) = delete;

  AspiOutcome Run(AspiCommand& command) override;
  uint8_t Type() const { return type_; }

 private:
  ScsiSystemCalls calls_;
  int fd_;
  uint8_t type_;
};

class LinuxScsiHosts {
 public:
  // Host adapter 0 belongs to the disc images; the kernel's hosts follow.
  static constexpr uint8_t kFirstAdapter = 1;

  struct Host {
    std::string name;        // the host's driver, as the kernel names it
    uint8_t maxTargets = 0;  // highest SCSI id + 1
  };
  using Address = std::tuple<uint8_t, uint8_t, uint8_t>;  // adapter, target, lun

  // Finds the sg devices under calls.root + "/dev" again, opening each.
  void Scan(const ScsiSystemCalls& calls);
  // One past the highest adapter number in use (kFirstAdapter without any host).
  uint8_t AdapterEnd() const;
  const Host* FindHost(uint8_t adapter) const;
  std::shared_ptr<LinuxScsiDevice> Find(const Address& address) const;

 private:
  std::map<uint8_t, Host> hosts_;
  std::map<Address, std::shared_ptr<LinuxScsiDevice>> devices_;
};

}  // namespace platform

}  // namespace corvane
