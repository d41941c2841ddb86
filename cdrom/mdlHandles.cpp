#include "cdrom/mdlHandles.h"

#include <cmath>
#include <cstring>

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

}  // namespace corvane
