#include "cdrom/cdASPI.h"

#include <cstring>

#include "corvane/Error.h"
#include "platform/Mmc.h"

namespace corvane {

namespace {

const char kLibrary[] = "wnaspi32.dll";
const char kSupportInfo[] = "GetASPI32SupportInfo";
const char kSendCommand[] = "SendASPI32Command";

constexpr uint8_t kDefaultTargets = 8;  // what an adapter's target count of 0 stands for
constexpr uint8_t kLuns = 8;
constexpr size_t kTargetCountByte = 3;  // of the adapter-unique area: byte 45 of the inquiry
constexpr uint8_t kLastLetter = 25;     // Z:

}  // namespace

cdASPI::cdASPI()
    : wait_([](HANDLE event, uint32_t ms) { return WaitForSingleObject(event, ms); }) {}

cdASPI::~cdASPI() {
  DeInitMe();
}

uint32_t cdASPI::SupportInfo() {
  return uint32_t(library_.CallFunc(kSupportInfo));
}

uint8_t cdASPI::SendRequest(void* srb) {
  library_.CallFunc(kSendCommand, {srb});
  return LoadSrbStatus(static_cast<SRB_Header*>(srb)->SRB_Status);
}

int32_t cdASPI::InitMe() {
  if (!library_.ModuleHandle() && !library_.LoadDLL(kLibrary)) return CDACCESS_FAILED;
  library_.IsCDECL(true);
  try {
    if (((SupportInfo() >> 8) & 0xFF) != SS_COMP) return CDACCESS_FAILED;
    initialised_ = true;
    ScanDevices();
  } catch (const corvane::Error&) {
    // A library without both exports is no ASPI layer.
    initialised_ = false;
    deviceCount_ = 0;
    return CDACCESS_FAILED;
  }
  return deviceCount_ > 0 ? CDACCESS_OK : CDACCESS_FAILED;
}

void cdASPI::ScanDevices() {
  deviceCount_ = 0;
  if (!initialised_) return;
  uint32_t adapters = SupportInfo() & 0xFF;
  for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = uint8_t(adapter);
    // An adapter number the layer does not know has no targets to search.
    if (SendRequest(&inquiry) != SS_COMP) continue;
    uint8_t targets = inquiry.HA_Unique[kTargetCountByte];
    if (targets == 0) targets = kDefaultTargets;
    for (uint32_t target = 0; target < targets; ++target) {
      for (uint8_t lun = 0; lun < kLuns; ++lun) {
        SRB_GDEVBlock device{};
        device.SRB_Cmd = SC_GET_DEV_TYPE;
        device.SRB_HaId = uint8_t(adapter);
        device.SRB_Target = uint8_t(target);
        device.SRB_Lun = lun;
        if (SendRequest(&device) != SS_COMP || device.SRB_DeviceType != DTYPE_CDROM) continue;
        if (devices_.size() <= size_t(deviceCount_)) devices_.resize(size_t(deviceCount_) + 1);
        devices_[size_t(deviceCount_)] =
            ASPIDevice{uint8_t(adapter), uint8_t(target), lun, {}, {}, {}};
        InquireDevice(deviceCount_);
        ++deviceCount_;
      }
    }
  }
}

void cdASPI::InquireDevice(int32_t index) {
  ASPIDevice& device = devices_[size_t(index)];
  uint8_t reply[76] = {};
  const auto cdb = mmc::InquiryBlock(sizeof(reply));
  if (SendCDB(device, cdb.data(), cdb.size(), SRB_DIR_IN, reply, sizeof(reply))[0] != 1) return;
  device.Vendor = InquiryText(reply + 8, 8);
  device.Product = InquiryText(reply + 16, 16);
  device.Revision = InquiryText(reply + 32, 4);
}

SCSIResult cdASPI::SendCDB(const ASPIDevice& device, const uint8_t* cdb, uint8_t cdbLength,
                           uint8_t flags, void* buffer, uint32_t transferLength) {
  SRB_ExecSCSICmd request{};
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = device.HostAdapter;
  request.SRB_Flags = flags;
  request.SRB_Target = device.Target;
  request.SRB_Lun = device.Lun;
  request.SRB_BufLen = transferLength;
  request.SRB_BufPointer = static_cast<uint8_t*>(buffer);
  request.SRB_SenseLen = SENSE_LEN;
  request.SRB_CDBLen = cdbLength;
  std::memcpy(request.CDBByte, cdb, cdbLength);
  // Bounded: a hung drive must not hold the host's thread for ever.
  SRB_ExecSCSICmd answer = ExecuteAspi(
      request, kTimeoutSeconds * 1000, kAbortWaitMs, [this](void* srb) { SendRequest(srb); }, wait_,
      wait_);
  SCSIResult result{};
  result[0] = answer.SRB_Status;
  if (answer.SRB_Status != SS_PENDING && answer.SRB_Status != SS_ABORTED)
    std::memcpy(result.data() + 1, answer.SenseArea, SENSE_LEN);
  return result;
}

bool cdASPI::Send(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t transferLength,
                  bool againAfterNewDisc) {
  const ASPIDevice& device = devices_[size_t(selected_)];
  lastResult_ = SendCDB(device, cdb, cdbLength, SRB_DIR_IN, buffer, transferLength);
  // A drive tells of a new disc (or a reset) once, on the next command, and has not run
  // that command: asked again, it answers it.
  if (lastResult_[0] == SS_ERR && SenseKey(lastResult_.data() + 1) == mmc::kSenseKeyUnitAttention &&
      (againAfterNewDisc || LastFailure().kind != DriveFailure::FAILURE_DISC_CHANGED))
    lastResult_ = SendCDB(device, cdb, cdbLength, SRB_DIR_IN, buffer, transferLength);
  return lastResult_[0] == SS_COMP;
}

DriveFailure cdASPI::LastFailure() const {
  switch (lastResult_[0]) {
    case SS_COMP:
      return {};
    case SS_ERR:
      return mdlDriveFailure::OfSense(lastResult_.data() + 1);
    case SS_ABORTED:
    case SS_PENDING:
      // Given up by ExecuteAspi after the time-out.
      return mdlDriveFailure::TimedOut(kTimeoutSeconds);
    default:
      return {DriveFailure::FAILURE_OTHER,
              std::string("the ASPI layer refused the command (status ")
                  .append(std::to_string(lastResult_[0]))
                  .append(")")};
  }
}

int32_t cdASPI::DeInitMe() {
  initialised_ = false;
  return CDACCESS_OK;
}

int32_t cdASPI::SelectDevice(int32_t index) {
  if (index < 0 || index >= deviceCount_) return CDACCESS_BAD_INDEX;
  selected_ = index;
  return CDACCESS_OK;
}

std::string cdASPI::DeviceName(int32_t index) {
  return index < 0 || index >= deviceCount_ ? "" : DeviceNames(devices_[size_t(index)]);
}

std::string cdASPI::DeviceChar(int32_t index) {
  if (index < 0 || index >= deviceCount_) return "";
  const ASPIDevice& device = devices_[size_t(index)];
  char letter = GetOSVersion().dwPlatformId == VER_PLATFORM_WIN32_NT ? LetterByAddress(device)
                                                                     : LetterByDiskInfo(device);
  return letter ? std::string(1, letter) : "";
}

char cdASPI::LetterByAddress(const ASPIDevice& device) {
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    const char root[3] = {letter, ':', 0};
    if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
    SCSI_ADDRESS address = DriveGetAddress(std::string(1, letter));
    // A drive that did not open or did not answer comes back all zeros, which would pass
    // for the device at adapter 0, target 0, unit 0; a filled-in record carries its length.
    // The layer lists the devices of path 0 only.
    if (address.Length == 0 || address.PathId != 0) continue;
    if (address.PortNumber == device.HostAdapter && address.TargetId == device.Target &&
        address.Lun == device.Lun)
      return letter;
  }
  return 0;
}

char cdASPI::LetterByDiskInfo(const ASPIDevice& device) {
  SRB_GetDiskInfo disk{};
  disk.SRB_Cmd = SC_GET_DISK_INFO;
  disk.SRB_HaId = device.HostAdapter;
  disk.SRB_Target = device.Target;
  disk.SRB_Lun = device.Lun;
  // A failed request leaves no letter in the reply; a number past Z: is none either.
  if (SendRequest(&disk) != SS_COMP || disk.SRB_Int13HDriveInfo > kLastLetter) return 0;
  return char('A' + disk.SRB_Int13HDriveInfo);
}

int32_t cdASPI::GetTOC(cTOCRef& refTOC) {
  if (!Selected()) return CDACCESS_NO_DRIVE;
  return TOCByCommand(Sender(), refTOC);
}

int32_t cdASPI::ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) {
  if (!Selected()) return CDACCESS_NO_DRIVE;
  // A new disc is news to a read: the blocks asked for would be another disc's.
  auto read = [this](const uint8_t* cdb, uint8_t length, void* buffer, uint32_t transfer) {
    return Send(cdb, length, buffer, transfer, false);
  };
  return ReadCDByCommand(read, LBA, sectors, ptr);
}

bool cdASPI::IsDiscPresent() {
  return Selected() && UnitReadyByCommand(Sender());
}

int32_t cdASPI::OpenCD() {
  if (!Selected()) return CDACCESS_NO_DRIVE;
  return StartStopByCommand(Sender(), mmc::kEject);
}

int32_t cdASPI::CloseCD() {
  if (!Selected()) return CDACCESS_NO_DRIVE;
  return StartStopByCommand(Sender(), mmc::kLoad);
}

}  // namespace corvane
