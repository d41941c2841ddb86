// The ASPI layer's interface: the two exports of the "wnaspi32" library and the request
// blocks (SRBs) they take, in the layer's published layouts. Fields keep their published
// order and widths; the addresses they carry are native pointers, so the records that hold
// one are larger here than the 32-bit layouts (the execute request is 96 bytes, not 80).
//
// Completion: requests other than execute (2) are complete when SendASPI32Command returns.
// An execute request may answer SS_PENDING and complete later from another thread: the
// layer writes the data buffer, the sense area and the adapter and target status first,
// the status byte last (read it with LoadSrbStatus), and then sets the event the request
// named with SRB_EVENT_NOTIFY. Once the status has left SS_PENDING the layer touches
// neither the request nor its buffer again. After SC_ABORT_SRB has answered SS_COMP the
// aborted request's status is SS_ABORTED and nothing of it is touched again either.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvane {

// Request commands.
constexpr uint8_t SC_HA_INQUIRY = 0x00;
constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr uint8_t SC_ABORT_SRB = 0x03;
constexpr uint8_t SC_RESET_DEV = 0x04;
constexpr uint8_t SC_GET_DISK_INFO = 0x06;

// Request status.
constexpr uint8_t SS_PENDING = 0x00;
constexpr uint8_t SS_COMP = 0x01;
constexpr uint8_t SS_ABORTED = 0x02;
constexpr uint8_t SS_ABORT_FAIL = 0x03;
constexpr uint8_t SS_ERR = 0x04;
constexpr uint8_t SS_INVALID_CMD = 0x80;
constexpr uint8_t SS_INVALID_HA = 0x81;
constexpr uint8_t SS_NO_DEVICE = 0x82;
constexpr uint8_t SS_INVALID_SRB = 0xE0;
constexpr uint8_t SS_BUFFER_TO_BIG = 0xE6;
constexpr uint8_t SS_NO_ADAPTERS = 0xE8;
constexpr uint8_t SS_INSUFFICIENT_RESOURCES = 0xE9;

// Execute request flags.
constexpr uint8_t SRB_DIR_IN = 0x08;
constexpr uint8_t SRB_DIR_OUT = 0x10;
constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;

// Host adapter status of an execute request.
constexpr uint8_t HASTAT_OK = 0x00;
constexpr uint8_t HASTAT_TIMEOUT = 0x09;
constexpr uint8_t HASTAT_SEL_TO = 0x11;
constexpr uint8_t HASTAT_DO_DU = 0x12;
constexpr uint8_t HASTAT_BUS_RESET = 0x0E;

// Device type of a CD-ROM drive.
constexpr uint8_t DTYPE_CDROM = 0x05;

constexpr size_t SENSE_LEN = 14;

struct SRB_Header {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  // Bytes 0-1 buffer alignment mask, 3 the number of targets (0: 8), 4-7 the longest
  // transfer in bytes, little-endian.
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60 && offsetof(SRB_HAInquiry, HA_Unique) == 42);

struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t SRB_Rsvd1;
};
static_assert(sizeof(SRB_GDEVBlock) == 12);

struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t SRB_HaStat;
  uint8_t SRB_TargStat;
  // With SRB_EVENT_NOTIFY: the event handle to set on completion (EventOf / WithEvent).
  void* SRB_PostProc;
  void* SRB_Rsvd2;
  uint8_t SRB_Rsvd3[16];
  uint8_t CDBByte[16];
  uint8_t SenseArea[SENSE_LEN + 2];
};
static_assert(sizeof(SRB_ExecSCSICmd) == 96 && offsetof(SRB_ExecSCSICmd, CDBByte) == 64);

struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};
static_assert(sizeof(SRB_Abort) == 16);

struct SRB_GetDiskInfo {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DriveFlags;
  // The drive letter's number, 0 for A: to 25 for Z:; 0xFF when the request failed.
  uint8_t SRB_Int13HDriveInfo;
  uint8_t SRB_Heads;
  uint8_t SRB_Sectors;
  uint8_t SRB_Rsvd1[10];
};
static_assert(sizeof(SRB_GetDiskInfo) == 24);

// The event handle of an execute request lives in its completion-routine field.
inline void* WithEvent(int32_t event) {
  return reinterpret_cast<void*>(intptr_t(event));
}
inline int32_t EventOf(const SRB_ExecSCSICmd& srb) {
  return int32_t(reinterpret_cast<intptr_t>(srb.SRB_PostProc));
}

// The status byte of a request the layer may still be completing from another thread.
inline uint8_t LoadSrbStatus(uint8_t& status) {
  return std::atomic_ref<uint8_t>(status).load(std::memory_order_acquire);
}
inline void StoreSrbStatus(uint8_t& status, uint8_t value) {
  std::atomic_ref<uint8_t>(status).store(value, std::memory_order_release);
}

// The exports, called in the C convention. GetASPI32SupportInfo answers the status
// (SS_COMP, or SS_NO_ADAPTERS) in bits 8 to 15 and the host adapter count in bits 0 to 7;
// SendASPI32Command answers the request's status.
using GetASPI32SupportInfoFn = uint32_t (*)();
using SendASPI32CommandFn = uint32_t (*)(void* srb);

}  // namespace corvane
