#include "platform/devices/ErrnoMap.h"

#include <cerrno>

#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace platform {
namespace {

struct Row {
  int error;
  uint32_t code;
};

constexpr Row kRows[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    // A CD drive refuses a write open without O_NONBLOCK this way.
    {EROFS, ERROR_ACCESS_DENIED},
    // Opening a folder as a file is refused as access is.
    {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EFAULT, ERROR_NOACCESS},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EIO, ERROR_IO_DEVICE},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {EBUSY, ERROR_BUSY},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    // The device knows no such request at all.
    {ENOTTY, ERROR_INVALID_FUNCTION},
    // The request exists but this drive cannot carry it out (a tray it cannot close).
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

}  // namespace

uint32_t ErrorFromErrno(int error) {
  for (const Row& row : kRows)
    if (row.error == error) return row.code;
  return ERROR_GEN_FAILURE;
}

uint32_t ErrorFromCreateErrno(int error) {
  return error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error);
}

}  // namespace platform

}  // namespace corvane
