// The file, device-control and event operations the system reaches drives and files
// through. Handles are small numbers of this layer's own; a handle names an open regular
// file, an open drive (a Linux optical drive or an attached disc image) or an event.
#pragma once

#include <cstdint>

namespace corvane {

using HANDLE = int32_t;
using BOOL = int32_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Access, sharing and creation values of CreateFileA.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Origins of SetFilePointer.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Drive types of GetDriveTypeA.
constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_CDROM = 5;

// Platform id of the family that offers SCSI pass-through.
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

// Error codes of GetLastError.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_DEV_NOT_EXIST = 55;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_NOACCESS = 998;
constexpr uint32_t ERROR_IO_DEVICE = 1117;

struct OSVERSIONINFOA {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// The pass-through request. The buffer address is a native pointer, so the record is the
// 64-bit layout of the platform's own (56 bytes); every other field keeps its width.
struct SCSI_PASS_THROUGH_DIRECT {
  uint16_t Length;
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;
  uint8_t DataIn;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  void* DataBuffer;
  uint32_t SenseInfoOffset;
  uint8_t Cdb[16];
};
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);

constexpr uint8_t SCSI_IOCTL_DATA_OUT = 0;
constexpr uint8_t SCSI_IOCTL_DATA_IN = 1;
constexpr uint8_t SCSI_IOCTL_DATA_UNSPECIFIED = 2;

struct SCSI_ADDRESS {
  uint32_t Length;
  uint8_t PortNumber;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);

struct TRACK_DATA {
  uint8_t Reserved;
  uint8_t ControlAdr;  // control in the low nibble, ADR in the high nibble
  uint8_t TrackNumber;
  uint8_t Reserved1;
  uint8_t Address[4];  // MSF form: reserved, minutes, seconds, frames
};

struct CDROM_TOC {
  uint8_t Length[2];  // big-endian, bytes after these two
  uint8_t FirstTrack;
  uint8_t LastTrack;
  TRACK_DATA TrackData[100];
};
static_assert(sizeof(CDROM_TOC) == 804);

enum TRACK_MODE_TYPE : int32_t { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 };

struct RAW_READ_INFO {
  int64_t DiskOffset;  // bytes, at 2,048 per sector
  uint32_t SectorCount;
  TRACK_MODE_TYPE TrackMode;
};
static_assert(sizeof(RAW_READ_INFO) == 16);

struct DISK_GEOMETRY {
  int64_t Cylinders;
  int32_t MediaType;
  uint32_t TracksPerCylinder;
  uint32_t SectorsPerTrack;
  uint32_t BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);
constexpr int32_t RemovableMedia = 11;  // the MediaType of a CD drive's geometry

// Control codes: device type << 16 | access << 14 | function << 2 | method.
constexpr uint32_t CTL_CODE(uint32_t type, uint32_t function, uint32_t method, uint32_t access) {
  return (type << 16) | (access << 14) | (function << 2) | method;
}
constexpr uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = CTL_CODE(4, 0x405, 0, 3);
constexpr uint32_t IOCTL_SCSI_GET_ADDRESS = CTL_CODE(4, 0x406, 0, 0);
constexpr uint32_t IOCTL_CDROM_READ_TOC = CTL_CODE(2, 0x000, 0, 1);
constexpr uint32_t IOCTL_CDROM_RAW_READ = CTL_CODE(2, 0x00F, 2, 1);
constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = CTL_CODE(7, 0x000, 0, 0);
constexpr uint32_t IOCTL_DISK_EJECT_MEDIA = CTL_CODE(7, 0x202, 0, 1);
constexpr uint32_t IOCTL_DISK_LOAD_MEDIA = CTL_CODE(7, 0x203, 0, 1);
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014 && IOCTL_CDROM_RAW_READ == 0x2403E);

// The letter of the drive whose disc is read from the file at `path` (a file of an attached
// disc image, a drive's device node), telling files apart by device and inode; 0 when no
// drive reads from it or there is no such file.
char DriveOfFile(const char* path);
// Fills the record (its size field must be 148). Nonzero on success.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// "X:" or "X:\" names drive X. DRIVE_CDROM for an optical drive or an attached image.
uint32_t GetDriveTypeA(const char* rootPath);
// "\\.\X:" opens drive X; any other path a regular file. -1 on failure (see GetLastError).
HANDLE CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                   void* securityAttributes, uint32_t creationDisposition,
                   uint32_t flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE handle, void* buffer, uint32_t count, uint32_t* read, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, uint32_t count, uint32_t* written,
               void* overlapped);
// Moves the position; answers its low 32 bits (high bits through distanceHigh when given),
// INVALID_SET_FILE_POINTER on failure.
uint32_t SetFilePointer(HANDLE handle, int32_t distance, int32_t* distanceHigh, uint32_t method);
// The file's size: low 32 bits answered, high bits through sizeHigh when given;
// INVALID_FILE_SIZE with an error set on failure.
uint32_t GetFileSize(HANDLE handle, uint32_t* sizeHigh);
// Cuts or extends the file to the current position. Nonzero on success.
BOOL SetEndOfFile(HANDLE handle);
// READONLY when nobody may write the file, DIRECTORY for a folder, else NORMAL;
// INVALID_FILE_ATTRIBUTES when there is no such file.
uint32_t GetFileAttributesA(const char* path);
// READONLY takes every write permission away; without it the owner may write again.
BOOL SetFileAttributesA(const char* path, uint32_t attributes);
// Nonzero when the request succeeded; the output filled and *bytesReturned set.
BOOL DeviceIoControl(HANDLE device, uint32_t code, void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* bytesReturned, void* overlapped);
// The error of the last failed call on this thread.
uint32_t GetLastError();
void SetLastError(uint32_t error);

// Results and time-out of the waits.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// An event, closed with CloseHandle; 0 on failure. Events have no names here: a name
// would let another process's signal wake this one's waiters (ERROR_NOT_SUPPORTED).
HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState,
                    const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when the event was or became signalled within `ms` milliseconds
// (INFINITE: no limit), else WAIT_TIMEOUT; WAIT_FAILED for a handle that is no event.
uint32_t WaitForSingleObject(HANDLE handle, uint32_t ms);
// Blocks the calling thread for `ms` milliseconds.
void Sleep(uint32_t ms);

namespace platform {
// What GetVersionExA reports from now on (the NT family 5.1 unless set): tests walk the
// paths of the other family with it.
void SetReportedVersion(uint32_t platformId, uint32_t majorVersion, uint32_t minorVersion);
// The descriptor that is readable while the event is signalled, for the platform's waits
// that serve an event loop meanwhile; -1 for a handle that is no event.
int EventDescriptor(HANDLE event);
}  // namespace platform

}  // namespace corvane
