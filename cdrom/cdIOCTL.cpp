#include "cdrom/cdIOCTL.h"

#include <algorithm>
#include <memory>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"

namespace corvane {

namespace {

// The raw read request counts its offset in cooked sectors.
constexpr int64_t kCookedSectorBytes = mmc::kUserDataBytes;
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kRecordBytes = 8;

// Turns the minutes-seconds-frames address of each record the reply holds into a block
// address in bytes 4 to 7, the form of a READ TOC descriptor.
void AddressesAsBlocks(uint8_t* reply, uint32_t bytes) {
  uint32_t records = bytes < kHeaderBytes ? 0 : (bytes - kHeaderBytes) / kRecordBytes;
  for (uint32_t i = 0; i < records; ++i) {
    uint8_t* address = reply + kHeaderBytes + kRecordBytes * i + 4;
    uint32_t lba = uint32_t(LbaOfMsf(address[1], address[2], address[3]));
    address[0] = uint8_t(lba >> 24);
    address[1] = uint8_t(lba >> 16);
    address[2] = uint8_t(lba >> 8);
    address[3] = uint8_t(lba);
  }
}

}  // namespace

void cdIOCTL::InquireDevice(int32_t index) {
  DriveEntry& entry = devices_[size_t(index)];
  entry.Vendor = "Generic";
  entry.Product = "CD-ROM drive";
  entry.Revision = "v1";
}

int32_t cdIOCTL::SelectedHandle() const {
  if (!initialised_ || selected_ < 0 || selected_ >= deviceCount_) return -1;
  return devices_[size_t(selected_)].Device.Handle;
}

int32_t cdIOCTL::GetTOC(cTOCRef& refTOC) {
  auto toc = std::make_shared<cTOC>();
  int32_t handle = SelectedHandle();
  if (handle == -1) return CDACCESS_NO_DRIVE;
  uint8_t reply[TOC_REPLY_BYTES] = {};
  uint32_t returned = 0;
  lastFailure_ = {};
  if (!DeviceIoControl(handle, IOCTL_CDROM_READ_TOC, nullptr, 0, reply, sizeof(reply), &returned,
                       nullptr)) {
    lastFailure_ = mdlDriveFailure::OfError(GetLastError(), 0);
    return CDACCESS_FAILED;
  }
  // Only what arrived counts: the zeros behind it are no records.
  returned = std::min<uint32_t>(returned, sizeof(reply));
  AddressesAsBlocks(reply, returned);
  if (!FillTOC(reply, returned, *toc)) return CDACCESS_FAILED;
  refTOC = toc;
  return CDACCESS_OK;
}

int32_t cdIOCTL::ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) {
  int32_t handle = SelectedHandle();
  if (handle == -1) return CDACCESS_NO_DRIVE;
  if (sectors < 1 || uint32_t(sectors) > 0xFFFFFFFFu / kCdSectorBytes || !ptr)
    return CDACCESS_READ_FAILED;
  // In 64 bits: from block 1,048,576 on the byte offset no longer fits 32. A block before
  // 0 stays negative, so that the request refuses it rather than read another.
  RAW_READ_INFO info{int64_t(LBA) * kCookedSectorBytes, uint32_t(sectors), CDDA};
  uint32_t length = uint32_t(sectors) * kCdSectorBytes, returned = 0;
  lastFailure_ = {};
  if (!DeviceIoControl(handle, IOCTL_CDROM_RAW_READ, &info, sizeof(info), ptr, length, &returned,
                       nullptr)) {
    lastFailure_ = mdlDriveFailure::OfError(GetLastError(), 0);
    return CDACCESS_READ_FAILED;
  }
  // A short read would hand out whatever the buffer held before as audio.
  if (returned == length) return CDACCESS_OK;
  lastFailure_ = {DriveFailure::FAILURE_SECTOR, "the drive gave fewer bytes than asked for"};
  return CDACCESS_READ_FAILED;
}

bool cdIOCTL::IsDiscPresent() {
  int32_t handle = SelectedHandle();
  if (handle == -1) return false;
  DISK_GEOMETRY geometry{};
  uint32_t returned = 0;
  return DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                         sizeof(geometry), &returned, nullptr) != 0;
}

int32_t cdIOCTL::Simple(uint32_t code) {
  int32_t handle = SelectedHandle();
  if (handle == -1) return CDACCESS_NO_DRIVE;
  uint32_t returned = 0;
  return DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, &returned, nullptr)
             ? CDACCESS_OK
             : CDACCESS_FAILED;
}

int32_t cdIOCTL::OpenCD() {
  return Simple(IOCTL_DISK_EJECT_MEDIA);
}

int32_t cdIOCTL::CloseCD() {
  return Simple(IOCTL_DISK_LOAD_MEDIA);
}

}  // namespace corvane
