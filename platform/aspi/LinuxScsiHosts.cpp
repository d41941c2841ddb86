#include "platform/aspi/LinuxScsiHosts.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/PosixIo.h"
#include "platform/aspi/Aspi.h"

namespace corvane {

namespace platform {

namespace {

// How long the kernel gives one command before it resets the device. The layer's callers
// time out much sooner and abort; this only ends a command nobody waits for any more.
constexpr unsigned kKernelTimeoutMs = 120000;

// Host results of a command that did not reach the device or did not come back, as the
// ASPI host adapter status says them; any other nonzero one is a selection time-out.
struct HostRow {
  uint16_t hostStatus;
  uint8_t haStat;
};
constexpr HostRow kHostRows[] = {
    {0x03, HASTAT_TIMEOUT},    // timed out
    {0x08, HASTAT_BUS_RESET},  // reset
};
constexpr uint16_t kDriverSense = 0x08;
constexpr uint16_t kDriverTimeout = 0x06;

// The number N of a device "sgN"; -1 for any other name.
long GenericNumber(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sg") != 0) return -1;
  long number = -1;
  auto [end, error] = std::from_chars(name.data() + 2, name.data() + name.size(), number);
  return error == std::errc() && end == name.data() + name.size() ? number : -1;
}

std::string HostName(const std::string& root, int host) {
  std::ifstream in(root + "/sys/class/scsi_host/host" + std::to_string(host) + "/proc_name");
  std::string name;
  if (!std::getline(in, name) || name.empty()) name = "scsi" + std::to_string(host);
  return name;
}

}  // namespace

ScsiSystemCalls ScsiSystemCalls::Real() {
  ScsiSystemCalls calls;
  calls.open = [](const char* path, int flags) { return ::open(path, flags); };
  calls.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
  calls.close = [](int fd) { return ::close(fd); };
  return calls;
}

LinuxScsiDevice::~LinuxScsiDevice() {
  calls_.close(fd_);
}

AspiOutcome LinuxScsiDevice::Run(AspiCommand& command) {
  AspiOutcome outcome;
  uint8_t sense[sizeof outcome.sense] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  bool in = command.flags & SRB_DIR_IN, out = command.flags & SRB_DIR_OUT;
  io.dxfer_direction = command.data.empty() ? SG_DXFER_NONE
                       : in                 ? SG_DXFER_FROM_DEV
                       : out                ? SG_DXFER_TO_DEV
                                            : SG_DXFER_TO_FROM_DEV;
  io.cmd_len = command.cdbLength;
  io.cmdp = command.cdb;
  io.dxfer_len = unsigned(command.data.size());
  io.dxferp = command.data.empty() ? nullptr : command.data.data();
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kKernelTimeoutMs;
  int result = RetryInterrupted([&] { return calls_.ioctl(fd_, SG_IO, &io); });
  if (result < 0) {
    outcome.status = SS_ERR;
    outcome.haStat = HASTAT_SEL_TO;
    return outcome;
  }
  if (io.host_status) {
    outcome.status = SS_ERR;
    outcome.haStat = HASTAT_SEL_TO;
    for (const HostRow& row : kHostRows)
      if (row.hostStatus == io.host_status) outcome.haStat = row.haStat;
    return outcome;
  }
  uint16_t driver = io.driver_status & 0x0F;
  if (driver && driver != kDriverSense) {
    outcome.status = SS_ERR;
    outcome.haStat = driver == kDriverTimeout ? HASTAT_TIMEOUT : HASTAT_SEL_TO;
    return outcome;
  }
  // Older drivers fill only the shifted status.
  outcome.targStat = io.status ? io.status : uint8_t(io.masked_status << 1);
  outcome.status = outcome.targStat == 0 ? SS_COMP : SS_ERR;
  outcome.transferred =
      uint32_t(std::clamp<int64_t>(int64_t(io.dxfer_len) - io.resid, 0, io.dxfer_len));
  std::memcpy(outcome.sense, sense, std::min<size_t>(io.sb_len_wr, sizeof sense));
  return outcome;
}

void LinuxScsiHosts::Scan(const ScsiSystemCalls& calls) {
  hosts_.clear();
  devices_.clear();
  std::vector<std::pair<long, std::string>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(calls.root + "/dev", error)) {
    long number = GenericNumber(entry.path().filename().string());
    if (number >= 0) found.emplace_back(number, entry.path().string());
  }
  std::sort(found.begin(), found.end());
  for (const auto& [number, path] : found) {
    // Most commands want a descriptor open for writing; a user who may only read still
    // gets the device listed, and the commands the kernel lets through.
    int fd = calls.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    sg_scsi_id id{};
    if (calls.ioctl(fd, SG_GET_SCSI_ID, &id) < 0 || id.channel != 0 || id.host_no < 0 ||
        id.host_no > 253 || id.scsi_id < 0 || id.scsi_id > 254 || id.lun < 0 || id.lun > 7) {
      calls.close(fd);
      continue;
    }
    uint8_t adapter = uint8_t(id.host_no + kFirstAdapter);
    Address address{adapter, uint8_t(id.scsi_id), uint8_t(id.lun)};
    if (devices_.count(address)) {
      calls.close(fd);
      continue;
    }
    devices_[address] = std::make_shared<LinuxScsiDevice>(calls, fd, uint8_t(id.scsi_type));
    Host& host = hosts_[adapter];
    if (host.name.empty()) host.name = HostName(calls.root, id.host_no);
    host.maxTargets = std::max<uint8_t>(host.maxTargets, uint8_t(id.scsi_id + 1));
  }
}

uint8_t LinuxScsiHosts::AdapterEnd() const {
  return hosts_.empty() ? kFirstAdapter : uint8_t(hosts_.rbegin()->first + 1);
}

const LinuxScsiHosts::Host* LinuxScsiHosts::FindHost(uint8_t adapter) const {
  auto it = hosts_.find(adapter);
  return it == hosts_.end() ? nullptr : &it->second;
}

std::shared_ptr<LinuxScsiDevice> LinuxScsiHosts::Find(const Address& address) const {
  auto it = devices_.find(address);
  return it == devices_.end() ? nullptr : it->second;
}

}  // namespace platform

}  // namespace corvane
