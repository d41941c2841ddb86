// File and device handles and the small helpers the drive backends and encoders share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WaveFormat.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

// An open file or device; Handle -1 when not open.
struct FileHandleRec {
  int32_t Handle = -1;
  std::string Path;
};

// Opens Path with CreateFileA; Handle -1 when it cannot be opened.
FileHandleRec FileOpen(const std::string& Path, uint32_t DesiredAccess, uint32_t ShareMode,
                       uint32_t CreationDisposition);
void FileClose(FileHandleRec& Rec);
// Bytes written, -1 when the write failed, 0 when Rec is not open.
int32_t FileWrite(FileHandleRec& Rec, const void* Buffer, int32_t Count);
// The new position from the start; -1 when it cannot be moved (or lies beyond 2 GiB).
int32_t FileSeek(FileHandleRec& Rec, int32_t Distance, int32_t Method);

// Opens drive "X" (only the first character of the text counts) as "\\.\X:".
FileHandleRec DriveOpen(const std::string& Drive, uint32_t DesiredAccess);
// The drive's SCSI address; all zero when the drive cannot be opened.
SCSI_ADDRESS DriveGetAddress(const std::string& Drive);

OSVERSIONINFOA GetOSVersion();
WAVEFORMATEX MakePCMFormat(uint32_t SampleRate, uint16_t Channels, uint16_t BitsPerSample);

struct LargeInteger {
  uint32_t LowPart;
  uint32_t HighPart;
};
LargeInteger ToLargeInteger(double Value);

// Access masks the backends and encoders open with.
constexpr uint32_t ACCESS_READ_WRITE = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace corvane
