// The ASPI layer: the requests of SendASPI32Command over host adapter 0 (the attached disc
// images, through the host link) and the machine's SCSI hosts. Execute requests run on a
// worker thread per device, in the order sent, into the layer's own copy of the buffer;
// the caller's request and buffer are written only on completion, and never after an
// abort. One layer serves the process; any thread may call it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/aspi/Aspi.h"
#include "platform/aspi/AspiDevice.h"
#include "platform/aspi/AspiHostLink.h"
#include "platform/aspi/LinuxScsiHosts.h"

namespace corvane {

namespace platform {

class AspiLayer {
 public:
  // The process's layer; it lives until the process ends, as its workers may.
  static AspiLayer& Instance();

  uint32_t SupportInfo();
  uint32_t Send(void* srb);

 private:
  using Address = LinuxScsiHosts::Address;
  struct Job {
    SRB_ExecSCSICmd* srb;
    AspiCommand command;
    std::shared_ptr<AspiDevice> device;
    uint8_t senseLength;
    int32_t event;  // 0: no event to set
    bool aborted = false;
  };
  struct Queue {
    std::deque<std::shared_ptr<Job>> jobs;
    bool working = false;
  };

  struct Request;
  static const Request kRequests[];

  AspiLayer() = default;

  uint8_t Inquiry(SRB_HAInquiry& srb);
  uint8_t DeviceType(SRB_GDEVBlock& srb);
  uint8_t Execute(SRB_ExecSCSICmd& srb);
  uint8_t Abort(SRB_Abort& srb);
  uint8_t DiskInfo(SRB_GetDiskInfo& srb);
  uint8_t HostLink(SRB_HostLink& srb);

  // Under mutex_.
  void ScanIfNeeded();
  uint8_t AdapterCount() const;
  bool AdapterExists(uint8_t adapter) const;
  // The device at an address with its type; null when none answers there.
  std::shared_ptr<AspiDevice> FindDevice(const Address& address, uint8_t* type) const;

  // Runs the jobs of one device until it has had none for a while.
  void Work(Address address);
  void Complete(Job& job, const AspiOutcome& outcome);

  std::mutex mutex_;
  std::condition_variable work_;
  const AspiHostLink* link_ = nullptr;
  bool scanned_ = false;
  LinuxScsiHosts hosts_;
  std::map<Address, Queue> queues_;
  std::map<void*, std::shared_ptr<Job>> pending_;
};

}  // namespace platform

}  // namespace corvane
