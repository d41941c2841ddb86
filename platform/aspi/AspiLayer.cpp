/*
 * Answers ASPI request blocks by looking up the command byte in a table and running the matching
 * handler. An execute request becomes a job that holds copies of what the device needs, queued by
 * device address for a detached worker to run. The worker releases mutex_ while the device works,
 * then takes it again to write the outcome back, so other requests and aborts get through
 * meanwhile. The map of pending jobs decides who may still write to a caller's block: completion
 * and abort both remove the entry under the lock.
 */
#include "platform/aspi/AspiLayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/aspi/ImageTarget.h"

namespace corvane {

namespace platform {

namespace {

constexpr uint8_t kImageAdapter = 0;
constexpr uint32_t kMaxTransfer = 0x10000;
constexpr uint8_t kAdapterScsiId = 7;
constexpr uint8_t kDefaultTargets = 8;  // what a target count of 0 stands for
constexpr uint8_t DTYPE_UNKNOWN = 0x1F;
constexpr size_t kSenseArea = SENSE_LEN + 2;
// A device's worker waits this long for the next command before it ends.
constexpr auto kLinger = std::chrono::seconds(2);

// Pads with spaces and writes no terminator: "CORVANE ASPI" takes 12 bytes and is followed by 4
// spaces. Longer text is cut at 16.
void PutText(uint8_t* field, const std::string& text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 16));
}

std::vector<uint8_t> ImageTargetsOf(const AspiHostLink* link) {
  if (!link) return {};
  std::vector<uint8_t> targets(256);
  // The link answers how many images there are, which may exceed what it wrote, hence the clamp.
  // Callers hold mutex_ here, so ImageTargets must not call back into the layer.
  targets.resize(std::min<uint32_t>(link->ImageTargets(targets.data(), 256), 256));
  return targets;
}

ScsiSystemCalls CallsOf(const AspiHostLink* link) {
  if (!link) return ScsiSystemCalls::Real();
  ScsiSystemCalls calls{link->Open, link->Ioctl, link->Close};
  char root[4096];
  link->MachineRoot(root, sizeof root);
  calls.root = root;
  return calls;
}

// Gives each typed handler the one signature the table can hold. The cast trusts the command byte,
// so a block must really be the record its command names.
template <class Record, uint8_t (AspiLayer::*Handler)(Record&)>
uint8_t Run(AspiLayer& layer, void* srb) {
  return (layer.*Handler)(*static_cast<Record*>(srb));
}

}  // namespace

AspiLayer& AspiLayer::Instance() {
  // Never destroyed: a worker may still be waiting for a hung device when the process ends.
  static AspiLayer* layer = new AspiLayer;
  return *layer;
}

uint32_t AspiLayer::SupportInfo() {
  std::lock_guard lock(mutex_);
  // Devices come and go; a client asks this before it walks the adapters.
  scanned_ = false;
  ScanIfNeeded();
  // The status is SS_COMP even without SCSI hosts, because adapter 0 exists regardless; a count of
  // 3 gives 0x0103.
  return uint32_t(SS_COMP) << 8 | AdapterCount();
}

struct AspiLayer::Request {
  uint8_t command;
  uint8_t (*run)(AspiLayer& layer, void* srb);
};

// A command without a row here, such as SC_RESET_DEV, is answered with SS_INVALID_CMD.
const AspiLayer::Request AspiLayer::kRequests[] = {
    {SC_HA_INQUIRY, Run<SRB_HAInquiry, &AspiLayer::Inquiry>},
    {SC_GET_DEV_TYPE, Run<SRB_GDEVBlock, &AspiLayer::DeviceType>},
    {SC_EXEC_SCSI_CMD, Run<SRB_ExecSCSICmd, &AspiLayer::Execute>},
    {SC_ABORT_SRB, Run<SRB_Abort, &AspiLayer::Abort>},
    {SC_GET_DISK_INFO, Run<SRB_GetDiskInfo, &AspiLayer::DiskInfo>},
    {SC_HOST_LINK, Run<SRB_HostLink, &AspiLayer::HostLink>},
};

uint32_t AspiLayer::Send(void* srb) {
  if (!srb) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(srb);
  {
    // A request sent again before it completed is still the layer's: its status stays.
    std::lock_guard lock(mutex_);
    if (pending_.count(srb)) return SS_INVALID_SRB;
  }
  uint8_t status = SS_INVALID_CMD;
  for (const Request& request : kRequests)
    if (request.command == header->SRB_Cmd) status = request.run(*this, srb);
  // An accepted execute request is the worker's to complete from now on.
  if (status != SS_PENDING) StoreSrbStatus(header->SRB_Status, status);
  // The local value is returned rather than the block's, since a worker may already have completed
  // the request and the caller may have reused it.
  return status;
}

// A scan drops the old device table and opens the devices again. Jobs under way hold their own
// reference, so their descriptors stay open until they are done.
void AspiLayer::ScanIfNeeded() {
  if (scanned_) return;
  hosts_.Scan(CallsOf(link_));
  scanned_ = true;
}

// One past the highest adapter number, not the number of hosts: hosts at adapters 2 and 4 give 5,
// and a request to the gap at 3 gets SS_INVALID_HA.
uint8_t AspiLayer::AdapterCount() const {
  return hosts_.AdapterEnd();
}

bool AspiLayer::AdapterExists(uint8_t adapter) const {
  return adapter == kImageAdapter || hosts_.FindHost(adapter);
}

// Leaves *type untouched when it returns null. Images are looked up through the link on each call,
// so attaching or detaching one needs no rescan; they answer at LUN 0 only.
std::shared_ptr<AspiDevice> AspiLayer::FindDevice(const Address& address, uint8_t* type) const {
  auto [adapter, target, lun] = address;
  if (adapter == kImageAdapter) {
    auto targets = ImageTargetsOf(link_);
    if (lun != 0 || std::find(targets.begin(), targets.end(), target) == targets.end())
      return nullptr;
    *type = DTYPE_CDROM;
    return std::make_shared<ImageTarget>(link_, target);
  }
  auto device = hosts_.Find(address);
  if (device) *type = device->Type();
  return device;
}

uint8_t AspiLayer::Inquiry(SRB_HAInquiry& srb) {
  std::lock_guard lock(mutex_);
  ScanIfNeeded();
  if (!AdapterExists(srb.SRB_HaId)) return SS_INVALID_HA;
  uint8_t targets = 0;
  std::string name;
  if (srb.SRB_HaId == kImageAdapter) {
    name = "DISC IMAGES";
    for (uint8_t t : ImageTargetsOf(link_)) targets = std::max<uint8_t>(targets, uint8_t(t + 1));
  } else {
    const LinuxScsiHosts::Host* host = hosts_.FindHost(srb.SRB_HaId);
    name = host->name;
    targets = host->maxTargets;
  }
  srb.HA_Count = AdapterCount();
  srb.HA_SCSI_ID = kAdapterScsiId;
  PutText(srb.HA_ManagerId, "CORVANE ASPI");
  PutText(srb.HA_Identifier, name);
  std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
  // Up to 8 targets are reported as 0, which stands for 8; 16 is reported as 16.
  srb.HA_Unique[3] = targets > kDefaultTargets ? targets : 0;
  // Little-endian, so 0x10000 puts a 1 in byte 6 and zeros in bytes 4, 5 and 7.
  for (int i = 0; i < 4; ++i) srb.HA_Unique[4 + i] = uint8_t(kMaxTransfer >> (8 * i));
  return SS_COMP;
}

uint8_t AspiLayer::DeviceType(SRB_GDEVBlock& srb) {
  std::lock_guard lock(mutex_);
  ScanIfNeeded();
  if (!AdapterExists(srb.SRB_HaId)) return SS_INVALID_HA;
  uint8_t type = DTYPE_UNKNOWN;
  bool found = FindDevice({srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun}, &type) != nullptr;
  srb.SRB_DeviceType = type;
  return found ? SS_COMP : SS_NO_DEVICE;
}

uint8_t AspiLayer::Execute(SRB_ExecSCSICmd& srb) {
  bool in = srb.SRB_Flags & SRB_DIR_IN, out = srb.SRB_Flags & SRB_DIR_OUT;
  if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > sizeof srb.CDBByte || (in && out) ||
      (srb.SRB_BufLen && !srb.SRB_BufPointer))
    return SS_INVALID_SRB;
  if (srb.SRB_BufLen > kMaxTransfer) return SS_BUFFER_TO_BIG;

  std::unique_lock lock(mutex_);
  ScanIfNeeded();
  if (!AdapterExists(srb.SRB_HaId)) return SS_INVALID_HA;
  Address address{srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun};
  uint8_t type;
  auto device = FindDevice(address, &type);
  if (!device) return SS_NO_DEVICE;
  auto job = std::make_shared<Job>();
  job->srb = &srb;
  job->device = std::move(device);
  // The sense area is the block's last field and holds 16 bytes; a caller asking for 32 gets 16,
  // so completion cannot write past the block.
  job->senseLength = std::min<uint8_t>(srb.SRB_SenseLen, kSenseArea);
  job->event = (srb.SRB_Flags & SRB_EVENT_NOTIFY) ? EventOf(srb) : 0;
  AspiCommand& command = job->command;
  std::memcpy(command.cdb, srb.CDBByte, srb.SRB_CDBLen);
  command.cdbLength = srb.SRB_CDBLen;
  command.flags = srb.SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
  command.data.assign(srb.SRB_BufLen, 0);
  // With neither direction flag set the buffer is copied in here and out again in Complete, as the
  // transfer could go either way.
  if (!in && srb.SRB_BufLen) std::memcpy(command.data.data(), srb.SRB_BufPointer, srb.SRB_BufLen);

  Queue& queue = queues_[address];
  if (!queue.working) {
    try {
      // The new worker blocks on mutex_ until this function returns, so it finds the job queued.
      // If the thread cannot start, nothing has been registered yet and the caller keeps the
      // request.
      std::thread([this, address] { Work(address); }).detach();
    } catch (const std::system_error&) {
      return SS_INSUFFICIENT_RESOURCES;
    }
    queue.working = true;
  }
  srb.SRB_HaStat = 0;
  srb.SRB_TargStat = 0;
  // Stored while the lock is held, so that it cannot overwrite the final status a worker writes.
  StoreSrbStatus(srb.SRB_Status, SS_PENDING);
  pending_[&srb] = job;
  queue.jobs.push_back(std::move(job));
  // Workers of all devices wait on this one condition variable; waking a single one might pick a
  // worker whose own queue is empty.
  work_.notify_all();
  return SS_PENDING;
}

void AspiLayer::Work(Address address) {
  std::unique_lock lock(mutex_);
  Queue& queue = queues_[address];
  for (;;) {
    // The empty check and the clearing of working happen under one lock, so Execute either sees a
    // worker that will take its job or starts a new one.
    if (!work_.wait_for(lock, kLinger, [&] { return !queue.jobs.empty(); })) {
      queue.working = false;
      return;
    }
    std::shared_ptr<Job> job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    if (job->aborted) continue;
    lock.unlock();
    AspiOutcome outcome = job->device->Run(job->command);
    lock.lock();
    // The device goes with the scan that finds it again, not with a job ending later.
    job->device.reset();
    // An abort may have come in during Run. The caller may have freed the block and buffer since,
    // so the outcome is dropped unwritten.
    if (job->aborted) continue;
    Complete(*job, outcome);
    const AspiHostLink* link = link_;
    lock.unlock();
    // Uses the event number saved in the job, because the block belongs to the caller again once
    // its status is stored.
    if (job->event && link) link->SignalEvent(job->event);
    lock.lock();
  }
}

// Needs mutex_ held, so that an abort comes wholly before or wholly after the writes. Only the
// bytes transferred are copied: 2048 into a 4096-byte buffer leaves the second half as it was.
void AspiLayer::Complete(Job& job, const AspiOutcome& outcome) {
  pending_.erase(job.srb);
  SRB_ExecSCSICmd& srb = *job.srb;
  const auto& data = job.command.data;
  if ((job.command.flags & SRB_DIR_OUT) == 0 && !data.empty())
    std::memcpy(srb.SRB_BufPointer, data.data(),
                std::min<size_t>(outcome.transferred, data.size()));
  // The whole sense area the caller asked for, so that no earlier sense passes for this.
  std::memset(srb.SenseArea, 0, job.senseLength);
  if (outcome.status != SS_COMP) std::memcpy(srb.SenseArea, outcome.sense, job.senseLength);
  srb.SRB_HaStat = outcome.haStat;
  srb.SRB_TargStat = outcome.targStat;
  StoreSrbStatus(srb.SRB_Status, outcome.status);
}

uint8_t AspiLayer::Abort(SRB_Abort& srb) {
  std::unique_lock lock(mutex_);
  if (!AdapterExists(srb.SRB_HaId)) return SS_INVALID_HA;
  // Looks the pointer up without reading through it, so a stale one just fails the abort.
  auto it = pending_.find(srb.SRB_ToAbort);
  if (it == pending_.end()) return SS_ABORT_FAIL;  // completed already, or never sent
  std::shared_ptr<Job> job = it->second;
  pending_.erase(it);
  // A job still queued is skipped by the worker; one already running goes on to its end, but its
  // outcome is discarded.
  job->aborted = true;
  StoreSrbStatus(job->srb->SRB_Status, SS_ABORTED);
  const AspiHostLink* link = link_;
  lock.unlock();
  if (job->event && link) link->SignalEvent(job->event);
  return SS_COMP;
}

uint8_t AspiLayer::DiskInfo(SRB_GetDiskInfo& srb) {
  std::unique_lock lock(mutex_);
  ScanIfNeeded();
  srb.SRB_Int13HDriveInfo = 0xFF;
  if (!AdapterExists(srb.SRB_HaId)) return SS_INVALID_HA;
  uint8_t type;
  if (!FindDevice({srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun}, &type)) return SS_NO_DEVICE;
  const AspiHostLink* link = link_;
  lock.unlock();
  // Called with mutex_ released, unlike ImageTargets. A letter of 'D' yields drive number 3; 0 for
  // no drive becomes SS_ERR with 0xFF left in place.
  char letter = link ? link->DriveLetter(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun) : 0;
  if (letter < 'A' || letter > 'Z') return SS_ERR;
  srb.SRB_DriveFlags = 0;  // no BIOS drive: a CD-ROM
  srb.SRB_Int13HDriveInfo = uint8_t(letter - 'A');
  return SS_COMP;
}

uint8_t AspiLayer::HostLink(SRB_HostLink& srb) {
  const AspiHostLink* link = srb.Link;
  if (!link || link->size < sizeof(AspiHostLink) || link->version != kAspiHostLinkVersion)
    return SS_INVALID_SRB;
  std::lock_guard lock(mutex_);
  // The pointer is kept, not a copy, so the table must outlive the layer. Clearing scanned_ makes
  // the next scan go through the link's system calls.
  link_ = link;
  scanned_ = false;
  return SS_COMP;
}

}  // namespace platform

}  // namespace corvane
