#include "cdrom/cdSPTI.h"

#include <cstddef>
#include <cstring>

namespace corvane {

namespace {

constexpr uint32_t kTimeoutSeconds = 5;
constexpr uint8_t kSenseLength = 14;
constexpr uint8_t kStatusGood = 0x00;

// The pass-through record with its sense area right behind it.
struct PassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT sptd;
  uint8_t sense[20];
};

}  // namespace

cdSPTI::~cdSPTI() {
  DeInitMe();
}

int32_t cdSPTI::InitMe() {
  if (GetOSVersion().dwPlatformId != VER_PLATFORM_WIN32_NT) return CDACCESS_FAILED;
  DeInitMe();  // a second scan must not leave the first one's handles open
  ScanDrives();
  if (deviceCount_ > 0) {
    initialised_ = true;
    return CDACCESS_OK;
  }
  return CDACCESS_FAILED;
}

void cdSPTI::ScanDrives() {
  deviceCount_ = ScanDriveLetters(devices_, ACCESS_READ_WRITE);
  for (int32_t i = 0; i < deviceCount_; ++i) InquireDevice(i);
}

void cdSPTI::InquireDevice(int32_t index) {
  DriveEntry& entry = devices_[size_t(index)];
  uint8_t reply[76] = {};
  const uint8_t cdb[6] = {0x12, 0, 0, 0, sizeof(reply), 0};
  SendCDB(entry.Device.Handle, cdb, sizeof(cdb), SCSI_IOCTL_DATA_IN, reply, sizeof(reply));
  entry.Vendor = InquiryText(reply + 8, 8);
  entry.Product = InquiryText(reply + 16, 16);
  entry.Revision = InquiryText(reply + 32, 4);
}

SCSIResult cdSPTI::SendCDB(int32_t handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t direction,
                           void* buffer, uint32_t transferLength) {
  PassThroughRequest request;
  std::memset(&request, 0, sizeof(request));
  request.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  request.sptd.CdbLength = cdbLength;
  request.sptd.SenseInfoLength = kSenseLength;
  request.sptd.DataIn = direction;
  request.sptd.DataTransferLength = transferLength;
  request.sptd.TimeOutValue = kTimeoutSeconds;
  request.sptd.DataBuffer = buffer;
  request.sptd.SenseInfoOffset = offsetof(PassThroughRequest, sense);
  std::memcpy(request.sptd.Cdb, cdb, cdbLength);

  uint32_t returned = 0;
  BOOL ok = DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request),
                            &request, sizeof(request), &returned, nullptr);
  SCSIResult result{};
  // A command that reached the drive has still failed unless the drive answered GOOD: a
  // READ CD with CHECK CONDITION leaves the buffer as it was.
  result[0] = (ok && request.sptd.ScsiStatus == kStatusGood) ? 1 : 0;
  std::memcpy(result.data() + 1, request.sense, result.size() - 1);
  return result;
}

bool cdSPTI::Send(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t transferLength) {
  int32_t handle = devices_[size_t(selected_)].Device.Handle;
  lastResult_ = SendCDB(handle, cdb, cdbLength, SCSI_IOCTL_DATA_IN, buffer, transferLength);
  // A drive tells of a new disc (or a reset) once, on the next command, and has not run
  // that command: asked again, it answers it.
  if (lastResult_[0] != 1 && SenseKey(lastResult_.data() + 1) == SENSE_KEY_UNIT_ATTENTION)
    lastResult_ = SendCDB(handle, cdb, cdbLength, SCSI_IOCTL_DATA_IN, buffer, transferLength);
  return lastResult_[0] == 1;
}

int32_t cdSPTI::DeInitMe() {
  if (initialised_) {
    CloseDriveLetters(devices_, deviceCount_);
    deviceCount_ = 0;
  }
  return CDACCESS_OK;
}

int32_t cdSPTI::SelectDevice(int32_t index) {
  if (index < 0 || index >= deviceCount_) return CDACCESS_BAD_INDEX;
  selected_ = index;
  return CDACCESS_OK;
}

std::string cdSPTI::DeviceChar(int32_t index) {
  if (index < 0 || index >= deviceCount_) return "";
  return devices_[size_t(index)].Letter;
}

std::string cdSPTI::DeviceName(int32_t index) {
  if (index < 0 || index >= deviceCount_) return "";
  return DeviceNames(devices_[size_t(index)]);
}

int32_t cdSPTI::GetTOC(cTOCRef& refTOC) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  return TOCByCommand(Sender(), refTOC);
}

int32_t cdSPTI::ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  return ReadCDByCommand(Sender(), LBA, sectors, ptr);
}

bool cdSPTI::IsDiscPresent() {
  if (selected_ < 0 || selected_ >= deviceCount_) return false;
  return UnitReadyByCommand(Sender());
}

int32_t cdSPTI::StartStop(uint8_t loadEject) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  return StartStopByCommand(Sender(), loadEject);
}

int32_t cdSPTI::OpenCD() {
  return StartStop(START_STOP_EJECT);
}
int32_t cdSPTI::CloseCD() {
  return StartStop(START_STOP_LOAD);
}

}  // namespace corvane
