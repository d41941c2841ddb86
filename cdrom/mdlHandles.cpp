#include "cdrom/mdlHandles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "cdrom/cCDAccess.h"
#include "corvane/CdAudio.h"
#include "platform/Mmc.h"

namespace corvane {

FileHandleRec FileOpen(const std::string& Path, uint32_t DesiredAccess, uint32_t ShareMode,
                       uint32_t CreationDisposition) {
  FileHandleRec rec;
  rec.Handle = CreateFileA(Path.c_str(), DesiredAccess, ShareMode, nullptr, CreationDisposition, 0,
                           INVALID_HANDLE_VALUE);
  rec.Path = Path;
  return rec;
}

void FileClose(FileHandleRec& Rec) {
  if (Rec.Handle != -1) CloseHandle(Rec.Handle);
  Rec.Handle = -1;
  Rec.Path.clear();
}

int32_t FileWrite(FileHandleRec& Rec, const void* Buffer, int32_t Count) {
  if (Rec.Handle == -1) return 0;
  if (Count <= 0) return 0;
  uint32_t written = 0;
  if (!WriteFile(Rec.Handle, Buffer, uint32_t(Count), &written, nullptr)) return -1;
  return int32_t(written);
}

int32_t FileSeek(FileHandleRec& Rec, int32_t Distance, int32_t Method) {
  int32_t high = Distance < 0 ? -1 : 0;
  uint32_t low = SetFilePointer(Rec.Handle, Distance, &high, uint32_t(Method));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  // A position past 2 GiB cannot be told in 32 signed bits: say so rather than wrap.
  if (high != 0 || low > uint32_t(INT32_MAX)) return -1;
  return int32_t(low);
}

FileHandleRec DriveOpen(const std::string& Drive, uint32_t DesiredAccess) {
  std::string path = "\\\\.\\";
  path += Drive.empty() ? '?' : Drive[0];
  path += ':';
  return FileOpen(path, DesiredAccess, SHARE_READ_WRITE, OPEN_EXISTING);
}

SCSI_ADDRESS DriveGetAddress(const std::string& Drive) {
  SCSI_ADDRESS address{};
  FileHandleRec rec = DriveOpen(Drive, ACCESS_READ_WRITE);
  if (rec.Handle == -1) return address;
  uint32_t returned = 0;
  if (!DeviceIoControl(rec.Handle, IOCTL_SCSI_GET_ADDRESS, &address, sizeof(address), &address,
                       sizeof(address), &returned, nullptr))
    address = SCSI_ADDRESS{};
  FileClose(rec);
  return address;
}

OSVERSIONINFOA GetOSVersion() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  GetVersionExA(&info);
  return info;
}

WAVEFORMATEX MakePCMFormat(uint32_t SampleRate, uint16_t Channels, uint16_t BitsPerSample) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = Channels;
  wfx.nSamplesPerSec = SampleRate;
  // Computed in floating point, halves to the even neighbour: 20 bits mono is 2 bytes.
  wfx.nBlockAlign = uint16_t(std::nearbyint(BitsPerSample / 8.0 * Channels));
  wfx.wBitsPerSample = BitsPerSample;
  wfx.nAvgBytesPerSec = uint32_t(wfx.nBlockAlign) * SampleRate;
  wfx.cbSize = 0;
  return wfx;
}

LargeInteger ToLargeInteger(double Value) {
  uint64_t v = Value <= 0 ? 0 : uint64_t(Value);
  return {uint32_t(v & 0xFFFFFFFFu), uint32_t(v >> 32)};
}

int32_t ScanDriveLetters(std::vector<DriveEntry>& devices, uint32_t access) {
  int32_t count = 0;
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    const char root[3] = {letter, ':', 0};
    if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
    FileHandleRec device = DriveOpen(std::string(1, letter), access);
    if (device.Handle == -1) continue;
    if (devices.size() <= size_t(count)) devices.resize(size_t(count) + 1);
    devices[size_t(count++)] = DriveEntry{std::string(1, letter), device, {}, {}, {}};
  }
  return count;
}

void CloseDriveLetters(std::vector<DriveEntry>& devices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) FileClose(devices[size_t(i)].Device);
}

std::string InquiryText(const uint8_t* field, size_t length) {
  std::string out;
  for (size_t i = 0; i < length && field[i]; ++i) {
    if (field[i] < 0x80) {
      out += char(field[i]);
    } else {
      out += char(0xC0 | (field[i] >> 6));
      out += char(0x80 | (field[i] & 0x3F));
    }
  }
  return out;
}

uint8_t SenseKey(const uint8_t* sense) {
  // Descriptor-format sense data keep the key in byte 1.
  uint8_t code = sense[0] & 0x7F;
  bool descriptor = code == mmc::kSenseDescriptorCurrent || code == mmc::kSenseDescriptorDeferred;
  return (descriptor ? sense[1] : sense[2]) & 0x0F;
}

int32_t TOCByCommand(const CommandSender& send, cTOCRef& refTOC) {
  auto toc = std::make_shared<cTOC>();
  uint8_t reply[TOC_REPLY_BYTES] = {};
  const auto cdb = mmc::ReadTocBlock(false, mmc::kTocFormatToc, 0, sizeof(reply));
  if (!send(cdb.data(), cdb.size(), reply, sizeof(reply))) return CDACCESS_FAILED;
  // The reply buffer starts zeroed: what the drive did not send holds no descriptors.
  if (!FillTOC(reply, sizeof(reply), *toc)) return CDACCESS_FAILED;
  refTOC = toc;
  return CDACCESS_OK;
}

int32_t ReadCDByCommand(const CommandSender& send, int32_t LBA, int32_t sectors, void* ptr) {
  if (sectors < 1 || uint32_t(sectors) > 0xFFFFFFFFu / kCdSectorBytes || !ptr)
    return CDACCESS_READ_FAILED;
  uint32_t count = uint32_t(sectors);
  const auto cdb = mmc::ReadCdBlock(uint32_t(LBA), count, mmc::kReadCdWholeSector);
  return send(cdb.data(), cdb.size(), ptr, count * kCdSectorBytes) ? CDACCESS_OK
                                                                   : CDACCESS_READ_FAILED;
}

bool UnitReadyByCommand(const CommandSender& send) {
  const auto cdb = mmc::TestUnitReadyBlock();
  return send(cdb.data(), cdb.size(), nullptr, 0);
}

int32_t StartStopByCommand(const CommandSender& send, uint8_t loadEject) {
  const auto cdb = mmc::StartStopBlock(loadEject);
  return send(cdb.data(), cdb.size(), nullptr, 0) ? CDACCESS_OK : CDACCESS_FAILED;
}

bool FillTOC(const uint8_t* reply, uint32_t bytes, cTOC& toc) {
  constexpr uint32_t kHeader = 4, kDescriptor = 8;
  if (bytes < kHeader) return false;
  int32_t first = reply[2], last = reply[3];
  if (first < 1 || last < first || last > 99) return false;
  // The descriptors of tracks first to last, then the lead-out: a disc that starts at
  // track 2 sends one fewer than its last track number.
  int32_t descriptors = last - first + 2;
  uint32_t held = std::min(bytes, TOC_REPLY_BYTES) - kHeader;
  if (uint32_t(descriptors) * kDescriptor > held) return false;
  // Without the lead-out last the reply was cut short: the last track would have no end.
  if (reply[kHeader + kDescriptor * uint32_t(descriptors - 1) + 2] != mmc::kLeadOutTrack)
    return false;
  toc.TrackCount(last + 1);
  for (int32_t i = 0; i < descriptors; ++i) toc.AddDescriptor(reply + kHeader + kDescriptor * i);
  return true;
}

namespace {

// An execute request with everything the ASPI layer may still write: the request block,
// the layer's view of the caller's buffer, and the completion event.
struct AspiCall {
  SRB_ExecSCSICmd srb{};
  std::vector<uint8_t> buffer;
  HANDLE event = 0;
};

// Requests the layer never gave back: they stay alive, since it may still complete them.
std::mutex abandonedMutex;
std::vector<std::unique_ptr<AspiCall>>& Abandoned() {
  static auto* calls = new std::vector<std::unique_ptr<AspiCall>>;
  return *calls;
}

}  // namespace

SRB_ExecSCSICmd ExecuteAspi(const SRB_ExecSCSICmd& request, uint32_t ms, uint32_t abortMs,
                            const AspiSend& send, const AspiWait& wait, const AspiWait& abortWait) {
  SRB_ExecSCSICmd answer = request;
  auto call = std::make_unique<AspiCall>();
  // One event per command, known to nobody else: no other completion can wake this wait.
  call->event = CreateEventA(nullptr, 1, 0, nullptr);
  if (!call->event) {
    answer.SRB_Status = SS_INSUFFICIENT_RESOURCES;
    return answer;
  }
  uint8_t* caller = request.SRB_BufPointer;
  if (request.SRB_BufLen) call->buffer.assign(caller, caller + request.SRB_BufLen);
  SRB_ExecSCSICmd& srb = call->srb;
  srb = request;
  srb.SRB_Flags |= SRB_EVENT_NOTIFY;
  srb.SRB_BufPointer = request.SRB_BufLen ? call->buffer.data() : nullptr;
  srb.SRB_PostProc = WithEvent(call->event);

  send(&srb);
  if (LoadSrbStatus(srb.SRB_Status) == SS_PENDING) {
    wait(call->event, ms);
    if (LoadSrbStatus(srb.SRB_Status) == SS_PENDING) {
      ResetEvent(call->event);
      SRB_Abort abort{};
      abort.SRB_Cmd = SC_ABORT_SRB;
      abort.SRB_HaId = srb.SRB_HaId;
      abort.SRB_ToAbort = &srb;
      send(&abort);
      abortWait(call->event, abortMs);
      // However the layer ended it meanwhile, the command did not complete in its time.
      answer.SRB_Status = SS_ABORTED;
      if (LoadSrbStatus(srb.SRB_Status) == SS_PENDING) {
        answer.SRB_Status = SS_PENDING;
        std::lock_guard lock(abandonedMutex);
        Abandoned().push_back(std::move(call));
      } else {
        CloseHandle(call->event);
      }
      return answer;
    }
  }
  CloseHandle(call->event);
  answer = srb;
  answer.SRB_Flags = request.SRB_Flags;
  answer.SRB_BufPointer = caller;
  answer.SRB_PostProc = request.SRB_PostProc;
  if (!(request.SRB_Flags & SRB_DIR_OUT) && request.SRB_BufLen)
    std::memcpy(caller, call->buffer.data(), request.SRB_BufLen);
  return answer;
}

}  // namespace corvane
