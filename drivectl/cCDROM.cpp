/*
 * Sends SCSI command blocks to CD drives either through Windows' pass-through request on a drive
 * handle or through the ASPI library. ChooseInterface sets the path, DrvIDFromDrvChr makes an ID
 * in that path's form, and ExecCMD takes the ID to the matching sender, so an ID must be made
 * again after the path changes. Drive handles are opened together on first need and stay open
 * until Goodbye. Both senders leave their sense bytes in the same three fields, where the next
 * command overwrites them.
 */
#include "drivectl/cCDROM.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "platform/aspi/Aspi.h"

namespace corvane {

namespace {

const char kSource[] = "cCDROM";
const char kLibrary[] = "wnaspi32";
const char kSupportInfo[] = "GetASPI32SupportInfo";
const char kSendCommand[] = "SendASPI32Command";

constexpr uint32_t kDefaultTimeOut = 10;     // seconds, for a time-out of 0
constexpr uint32_t kWaitFlagTimeOut = 9999;  // seconds, pass-through with the wait flag
constexpr uint8_t kMaxCdb = 16;
constexpr uint8_t kAspiSenseLength = 14;
constexpr uint8_t kDiskInfoFlags = 0x08;
constexpr uint8_t kTargetsSearched = 8;
constexpr uint32_t kOpenAttributes = FILE_ATTRIBUTE_NORMAL;

// The pass-through request with its sense area behind it; the first 32 bytes of the area
// go with the request, 31 of them asked for.
struct PassThroughRecord {
  SCSI_PASS_THROUGH_DIRECT sptd;
  uint8_t sense[36];
};
// The request tells the system where its sense area lies by this offset from the record's start,
// so the two must stay in one block.
constexpr uint32_t kSenseOffset = offsetof(PassThroughRecord, sense);
constexpr uint32_t kPassedBytes = kSenseOffset + 32;
constexpr uint8_t kPassThroughSenseLength = 31;

// The letter's number 0 to 25, either case; -1 for anything else.
int LetterIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

std::string Root(char letter) {
  return std::string(1, letter) + ":";
}

std::mutex sharedMutex;
// Kept past the end of main: a transport still held then closes nothing in a handle
// table that may be gone already; the process's end closes its handles.
std::shared_ptr<cCDROM>& SharedSlot() {
  static auto* slot = new std::shared_ptr<cCDROM>;
  return *slot;
}

}  // namespace

std::shared_ptr<cCDROM> cCDROM::Shared() {
  std::lock_guard lock(sharedMutex);
  auto& slot = SharedSlot();
  if (!slot) slot = std::make_shared<cCDROM>();
  return slot;
}

std::shared_ptr<cCDROM> cCDROM::Create() {
  auto fresh = std::make_shared<cCDROM>();
  // The new transport is built before the lock is taken, so the lock covers only the swap of the
  // slot.
  std::lock_guard lock(sharedMutex);
  SharedSlot() = fresh;
  return fresh;
}

void cCDROM::Release() {
  // Declared before the lock so that it is destroyed after the lock is released: if this was the
  // last holder, the drive handles close without the mutex held.
  std::shared_ptr<cCDROM> old;
  std::lock_guard lock(sharedMutex);
  old.swap(SharedSlot());
}

cCDROM::cCDROM()
    : passThroughCode_(CTL_CODE(4, 0x405, 0, 3)),
      addressCode_(CTL_CODE(4, 0x406, 0, 0)),
      context_(platform::EventContext::ThreadDefault()) {
  OSVERSIONINFOA version = GetOSVersion();
  // The pass-through code asks for read and write access, so handles are opened for writing too on
  // NT systems above major version 4; elsewhere they are opened for reading only.
  writeAccess_ = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4;
  // Marks every letter as having no handle, which HandleOf, LetterAt and Goodbye all rely on.
  handles_.fill(INVALID_HANDLE_VALUE);
  waits_.plain = [](HANDLE event, uint32_t ms) { return WaitForSingleObject(event, ms); };
  // Captures this object, which is one reason a transport must not be copied.
  waits_.serving = [this](HANDLE event, uint32_t ms) { return context_.WaitForEvent(event, ms); };
}

cCDROM::~cCDROM() {
  Goodbye();
}

// --- Choosing the path -------------------------------------------------------------------

bool cCDROM::ChooseInterface(bool ForceASPI) {
  bool chosen = false;
  // Loaded at most once per transport; a failed load is tried again on the next call.
  if (!aspiLoaded_) aspiLoaded_ = aspi_.LoadDLL(kLibrary);
  if (aspiLoaded_ && aspi_.IsExported(kSupportInfo) && aspi_.IsExported(kSendCommand)) {
    aspiChosen_ = true;
    chosen = true;
  }
  // Tried second so that it overrides ASPI when both work. Its check throws when there is no CD
  // drive, and an ASPI choice made above then stands.
  if (!ForceASPI && PassThroughCheck()) {
    aspiChosen_ = false;
    chosen = true;
  }
  return chosen;
}

bool cCDROM::PassThroughCheck() {
  char letter = 0;
  // Only the first CD drive is tried, and its answer stands for the whole path.
  for (char c = 'A'; c <= 'Z' && !letter; ++c)
    if (GetDriveTypeA(Root(c).c_str()) == DRIVE_CDROM) letter = c;
  if (!letter) throw corvane::Error(5, "Invalid procedure call or argument: no CD drive", kSource);
  HANDLE handle = HandleOf(std::string(1, letter));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const uint8_t testUnitReady[6] = {};
  uint8_t status, sense[sizeof PassThroughRecord::sense];
  // The SCSI status is not looked at: a drive without a disc fails the command, but the request
  // did reach it, which is all this asks.
  return PassThrough(handle, testUnitReady, sizeof testUnitReady, SCSI_IOCTL_DATA_IN, nullptr, 0,
                     kDefaultTimeOut, &status, sense);
}

// --- Drive handles -----------------------------------------------------------------------

void cCDROM::OpenHandles() {
  // The handles are shared for reading and writing, so other programs can keep the drive open at
  // the same time.
  uint32_t access = writeAccess_ ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  for (char c = 'A'; c <= 'Z'; ++c) {
    HANDLE& handle = handles_[size_t(c - 'A')];
    if (GetDriveTypeA(Root(c).c_str()) != DRIVE_CDROM) continue;
    std::string path = "\\\\.\\" + Root(c);
    handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, kOpenAttributes, 0);
  }
  // Set even when a drive did not open; its slot stays invalid and is not tried again until
  // Goodbye clears this flag.
  handlesOpen_ = true;
}

HANDLE cCDROM::HandleOf(const std::string& strDrv) {
  int index = strDrv.empty() ? -1 : LetterIndex(strDrv[0]);
  if (index < 0) return INVALID_HANDLE_VALUE;
  if (!handlesOpen_) OpenHandles();
  return handles_[size_t(index)];
}

// Can be called repeatedly: closed slots are marked invalid, so no handle is closed twice.
void cCDROM::Goodbye() {
  for (HANDLE& handle : handles_) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  handlesOpen_ = false;
}

bool cCDROM::IsCDROM(const std::string& strDrv) {
  return !strDrv.empty() && GetDriveTypeA(Root(strDrv[0]).c_str()) == DRIVE_CDROM;
}

// --- Drive IDs ---------------------------------------------------------------------------

std::string cCDROM::DrvIDFromDrvChr(const std::string& strDrv) {
  // Pass-through needs only the letter, which is not checked here; HandleOf refuses one that has
  // no drive.
  if (!aspiChosen_) return strDrv.substr(0, 1);
  int wanted = strDrv.empty() ? -1 : LetterIndex(strDrv[0]);
  if (wanted < 0) return {};
  bool nt = GetOSVersion().dwPlatformId == VER_PLATFORM_WIN32_NT;
  // The low byte of the support information holds the number of host adapters.
  uint32_t adapters = uint32_t(aspi_.CallFunc(kSupportInfo)) & 0xFF;
  // Up to and including the count: an adapter number the layer does not know answers
  // its inquiry with a failure and is passed over.
  for (uint32_t adapter = 0; adapter <= adapters; ++adapter) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = uint8_t(adapter);
    if (SendASPI(&inquiry) != SS_COMP) continue;
    for (uint8_t target = 0; target < kTargetsSearched; ++target) {
      SRB_GDEVBlock device{};
      device.SRB_Cmd = SC_GET_DEV_TYPE;
      device.SRB_HaId = uint8_t(adapter);
      device.SRB_Target = target;
      if (SendASPI(&device) != SS_COMP || device.SRB_DeviceType != DTYPE_CDROM) continue;
      if (LetterIndex(LetterAt(uint8_t(adapter), target, nt)) == wanted)
        return {char(adapter), char(target)};
    }
  }
  return {};
}

// The letter of the CD drive at an ASPI host adapter and target; 0 when none is known. A
// letter whose drive did not open or cannot tell its address is no match for any.
char cCDROM::LetterAt(uint8_t adapter, uint8_t target, bool nt) {
  // On NT each open CD drive is asked for its SCSI address, and the first letter whose port and
  // target both match is taken.
  if (nt) {
    if (!handlesOpen_) OpenHandles();
    for (char c = 'A'; c <= 'Z'; ++c) {
      HANDLE handle = handles_[size_t(c - 'A')];
      if (handle == INVALID_HANDLE_VALUE || GetDriveTypeA(Root(c).c_str()) != DRIVE_CDROM) continue;
      SCSI_ADDRESS address{};
      address.Length = sizeof address;
      uint32_t returned = 0;
      if (!DeviceIoControl(handle, addressCode_, &address, sizeof address, &address, sizeof address,
                           &returned, nullptr))
        continue;
      if (address.PortNumber == adapter && address.TargetId == target) return c;
    }
    return 0;
  }
  SRB_GetDiskInfo disk{};
  disk.SRB_Cmd = SC_GET_DISK_INFO;
  disk.SRB_HaId = adapter;
  disk.SRB_Flags = kDiskInfoFlags;
  disk.SRB_Target = target;
  if (SendASPI(&disk) != SS_COMP || disk.SRB_Int13HDriveInfo > 25) return 0;
  // Drive number 0 is A, so 3 gives D; numbers above 25 have no letter and were turned away above.
  return char('A' + disk.SRB_Int13HDriveInfo);
}

uint8_t cCDROM::SendASPI(void* srb) {
  aspi_.CallFunc(kSendCommand, {srb});
  // The outcome is read from the request block's status byte; the call's own result is not used.
  return LoadSrbStatus(static_cast<SRB_Header*>(srb)->SRB_Status);
}

// --- Commands ----------------------------------------------------------------------------

bool cCDROM::ExecCMD(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE,
                     int32_t eDir, void* BufPtr, uint32_t buflen, uint32_t TimeOut) {
  // Both senders copy the command into a fixed field, so its length must be checked here first.
  if (!Cmd || CmdLen == 0 || CmdLen > kMaxCdb || (buflen && !BufPtr)) return false;
  return aspiChosen_ ? ExecASPI(DrvID, Cmd, CmdLen, WFE, eDir, BufPtr, buflen, TimeOut)
                     : ExecPassThrough(DrvID, Cmd, CmdLen, WFE, eDir, BufPtr, buflen, TimeOut);
}

void cCDROM::KeepSense(const uint8_t* sense) {
  // Offsets of fixed-format sense data: 0x02 in byte 2 with 0x3A and 0x00 in bytes 12 and 13 gives
  // 2, 58, 0, which means no medium present.
  lastSK_ = int16_t(sense[2] & 0x0F);
  lastASC_ = sense[12];
  lastASCQ_ = sense[13];
}

bool cCDROM::PassThrough(HANDLE handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t dataIn,
                         void* buffer, uint32_t length, uint32_t seconds, uint8_t* status,
                         uint8_t* sense) {
  // Zeroed so that a command without sense data reports zeros and not leftover bytes.
  PassThroughRecord record{};
  SCSI_PASS_THROUGH_DIRECT& sptd = record.sptd;
  sptd.Length = sizeof sptd;
  sptd.CdbLength = cdbLength;
  sptd.SenseInfoLength = kPassThroughSenseLength;
  sptd.DataIn = dataIn;
  sptd.DataTransferLength = length;
  sptd.TimeOutValue = seconds;
  sptd.DataBuffer = buffer;
  sptd.SenseInfoOffset = kSenseOffset;
  std::memcpy(sptd.Cdb, cdb, cdbLength);
  uint32_t returned = 0;
  // The same record goes in and comes back, filled in with the status and sense.
  bool ok = DeviceIoControl(handle, passThroughCode_, &record, kPassedBytes, &record, kPassedBytes,
                            &returned, nullptr) != 0;
  *status = sptd.ScsiStatus;
  // Copies all 36 bytes although only 32 travelled; the last four are still zero.
  std::memcpy(sense, record.sense, sizeof record.sense);
  return ok;
}

bool cCDROM::ExecPassThrough(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE,
                             int32_t eDir, void* BufPtr, uint32_t buflen, uint32_t TimeOut) {
  // The ID is one letter; anything else (an empty ID of a lookup without a drive) names
  // no drive.
  if (DrvID.size() != 1) return false;
  HANDLE handle = HandleOf(DrvID);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The wait flag outranks the caller's time-out, and a time-out of 0 means 10 seconds.
  uint32_t seconds = WFE ? kWaitFlagTimeOut : TimeOut ? TimeOut : kDefaultTimeOut;
  uint8_t dataIn = eDir == DIR_IN ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
  uint8_t status, sense[sizeof PassThroughRecord::sense];
  bool ok = PassThrough(handle, Cmd, CmdLen, dataIn, BufPtr, buflen, seconds, &status, sense);
  // Kept even when the request failed, so the last values then come from this command and not an
  // earlier one.
  KeepSense(sense);
  // Both tests are needed: the platform call can succeed while the drive reports a check condition
  // in its status.
  return ok && status == 0;
}

bool cCDROM::ExecASPI(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE,
                      int32_t eDir, void* BufPtr, uint32_t buflen, uint32_t TimeOut) {
  // A one-letter ID made on the pass-through path is refused here.
  if (DrvID.size() != 2) return false;
  SRB_ExecSCSICmd request{};
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = uint8_t(DrvID.front());
  // DIR_IN and DIR_OUT already have ASPI's flag values, so no translation is needed.
  request.SRB_Flags = uint8_t(eDir);
  request.SRB_Target = uint8_t(DrvID.back());
  request.SRB_BufLen = buflen;
  request.SRB_BufPointer = static_cast<uint8_t*>(BufPtr);
  request.SRB_SenseLen = kAspiSenseLength;
  request.SRB_CDBLen = CmdLen;
  std::memcpy(request.CDBByte, Cmd, CmdLen);
  // A hung drive must not hang the host: the wait flag's wait is bounded too.
  uint32_t ms = (TimeOut ? TimeOut : kDefaultTimeOut) * 1000;
  SRB_ExecSCSICmd answer = ExecuteAspi(
      request, ms, kAbortWaitMs, [this](void* srb) { SendASPI(srb); },
      WFE ? waits_.serving : waits_.plain, waits_.plain);
  // A command that timed out brought no usable sense data, so the earlier values stay.
  if (answer.SRB_Status == SS_PENDING || answer.SRB_Status == SS_ABORTED) return false;
  KeepSense(answer.SenseArea);
  return answer.SRB_Status == SS_COMP;
}

// --- Arithmetic --------------------------------------------------------------------------

int32_t cCDROM::MSF2LBA(int32_t mins, int32_t secs, int32_t Frames, bool positive) {
  // With 75 frames a second, 0:02:00 is frame 150, less the 150 of the lead-in, which is block 0.
  return positive ? FramesOfMsf(mins, secs, Frames) - kCdLeadInFrames
                  : LbaOfMsf(mins, secs, Frames);
}

int32_t cCDROM::LShift(int32_t lThis, int32_t lBits) {
  // A shift by 32 or more, or by a negative count, is undefined in C++, so both are caught first;
  // shifting unsigned lets bits move into the sign.
  if (lBits > 31) return 0;
  if (lBits < 1) return lThis;
  return int32_t(uint32_t(lThis) << lBits);
}

}  // namespace corvane
