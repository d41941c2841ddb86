/*
 * Carries Win32-style file, event and drive calls out through POSIX calls and the drive table.
 * CreateFileA and CreateEventA put an OpenObject in one process-wide table and hand out its
 * number; later calls look the number up and go by what the object holds: a descriptor for file
 * calls, an event for waits, a drive for DeviceIoControl. CloseHandle takes the entry out again. A
 * failure leaves its code in a per-thread slot, to be read with GetLastError before another call
 * on that thread replaces it.
 */
#include "platform/devices/DeviceIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/FileFailure.h"
#include "platform/FileIdentity.h"
#include "platform/PosixIo.h"
#include "platform/QuietBrokenPipe.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/ErrnoMap.h"
#include "platform/devices/EventObject.h"

namespace corvane {

namespace {

// Success mostly leaves this untouched, so it means something only after a call that answered
// failure; SetFilePointer and GetFileSize are the exceptions and clear it.
thread_local uint32_t lastError = ERROR_SUCCESS;

// What a handle names: a regular file (fd), an open drive or an event.
struct OpenObject {
  // Stays -1 for drives and events, which is how the file calls recognise and refuse their
  // handles.
  int fd = -1;
  std::string path;  // of a file, to say which one failed
  bool stream = false;  // a pipe or socket, whose reader can go away
  std::unique_ptr<platform::DriveHandle> drive;
  std::unique_ptr<platform::EventObject> event;
};

// The lock covers the map, not the work done on an object: lookups hand out shared ownership, so a
// slow read or wait holds up no other handle, and the record outlives a Remove by another thread
// until the last user drops it.
class HandleTable {
 public:
  HANDLE Add(OpenObject object) {
    std::lock_guard lock(mutex_);
    // Handles stay positive 32-bit numbers; skip any still in use after wrapping.
    do {
      // The first handle is 1, and INT32_MAX is followed by 1, so neither 0 nor -1, the failure
      // answers of CreateEventA and CreateFileA, is ever handed out.
      next_ = next_ == INT32_MAX ? 1 : next_ + 1;
    } while (objects_.count(next_));
    objects_.emplace(next_, std::make_shared<OpenObject>(std::move(object)));
    return next_;
  }
  std::shared_ptr<OpenObject> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  std::shared_ptr<OpenObject> Remove(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    // Of two closes of one handle the second gets null here, so a descriptor is not closed twice.
    if (it == objects_.end()) return nullptr;
    auto object = it->second;
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  HANDLE next_ = 0;
  std::map<HANDLE, std::shared_ptr<OpenObject>> objects_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

uint32_t FromErrno(int e) {
  return platform::ErrorFromErrno(e);
}

// Answers 0, the BOOL for failure, so that callers can set the code and return in one statement.
BOOL Fail(uint32_t error) {
  lastError = error;
  return 0;
}

// A file operation that failed with errno `e`: the code for GetLastError, and the reason
// and path for whoever has to tell the user.
BOOL FailFile(int e, const std::string& path) {
  platform::NoteFileFailure(e, path);
  return Fail(FromErrno(e));
}

// "\\.\X:" names drive X.
bool IsDevicePath(const char* path, char* letter) {
  // The tests run left to right and stop at the terminator, so a short path is not read past its
  // end. "\\.\D:" gives D; "\\.\D:\" is refused because path[6] must be the end. Whether the
  // character is a usable letter is left to FindDrive.
  if (std::strncmp(path, "\\\\.\\", 4) != 0 || !path[4] || path[5] != ':' || path[6]) return false;
  *letter = path[4];
  return true;
}

// "X:" or "X:\" names drive X.
bool IsRootPath(const char* path, char* letter) {
  if (!path || !path[0] || path[1] != ':') return false;
  // "D:", "D:\" and "D:/" pass; "D:\x" fails on path[3], and "D:x" on path[2].
  if (path[2] && !((path[2] == '\\' || path[2] == '/') && !path[3])) return false;
  *letter = path[0];
  return true;
}

// The event behind a handle, kept alive while a call uses it; null for any other handle.
std::shared_ptr<OpenObject> FindEvent(HANDLE handle) {
  auto object = Handles().Find(handle);
  return object && object->event ? object : nullptr;
}

}  // namespace

uint32_t GetLastError() {
  return lastError;
}
void SetLastError(uint32_t error) {
  lastError = error;
}

char DriveOfFile(const char* path) {
  std::optional<platform::FileIdentity> file = platform::IdentifyPath(path ? path : "");
  if (!file) return 0;
  for (char letter : platform::DriveLetters()) {
    std::shared_ptr<platform::Drive> drive = platform::FindDrive(letter);
    // A drive may be gone between the listing of letters and this lookup.
    if (!drive) continue;
    for (const platform::FileIdentity& own : drive->Files())
      if (own.SameFile(*file)) return letter;
  }
  return 0;
}

namespace {
// This platform offers pass-through, which is what the NT family id stands for.
struct ReportedVersion {
  uint32_t platformId = VER_PLATFORM_WIN32_NT, major = 5, minor = 1;
};
// Guards the three fields as one, so a reader can't get the platform id of one setting with the
// version numbers of another.
std::mutex versionMutex;
ReportedVersion reportedVersion;
}  // namespace

void platform::SetReportedVersion(uint32_t platformId, uint32_t majorVersion,
                                  uint32_t minorVersion) {
  std::lock_guard lock(versionMutex);
  reportedVersion = {platformId, majorVersion, minorVersion};
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The caller must fill in the size before the call; with any other value nothing is written to
  // the record.
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(versionMutex);
  info->dwMajorVersion = reportedVersion.major;
  info->dwMinorVersion = reportedVersion.minor;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = reportedVersion.platformId;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return 1;
}

uint32_t GetDriveTypeA(const char* rootPath) {
  char letter;
  if (!IsRootPath(rootPath, &letter)) return DRIVE_NO_ROOT_DIR;
  return platform::FindDrive(letter) ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
}

// Sharing, security, flags and template are ignored. For a drive, the creation disposition is not
// looked at either.
HANDLE CreateFileA(const char* path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                   void* /*securityAttributes*/, uint32_t creationDisposition,
                   uint32_t /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  if (!path || !*path) {
    platform::NoteFileFailure(ENOENT, "");
    lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  OpenObject object;
  char letter;
  if (IsDevicePath(path, &letter)) {
    auto drive = platform::FindDrive(letter);
    if (!drive) {
      lastError = ERROR_FILE_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    // Preset so that a failed Open that stores no code of its own still reports an error.
    uint32_t error = ERROR_GEN_FAILURE;
    object.drive = drive->Open(desiredAccess, &error);
    if (!object.drive) {
      lastError = error;
      return INVALID_HANDLE_VALUE;
    }
    return Handles().Add(std::move(object));
  }

  bool read = desiredAccess & GENERIC_READ;
  bool write = desiredAccess & GENERIC_WRITE;
  // Asking for neither read nor write opens for reading, since POSIX has no open without access.
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  // Indexed by the creation disposition, entry 0 being filler: CREATE_ALWAYS (2) gives O_CREAT |
  // O_TRUNC, OPEN_EXISTING (3) adds nothing.
  static constexpr int kDisposition[] = {0, O_CREAT | O_EXCL, O_CREAT | O_TRUNC,
                                         0, O_CREAT,          O_TRUNC};
  // Must come before the lookup, which would otherwise read outside the table.
  if (creationDisposition < 1 || creationDisposition > 5) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  flags |= kDisposition[creationDisposition];
  // A pipe that nobody reads would hold the open, and the host's thread with it, for ever:
  // opened without waiting, it fails at once instead.
  bool writeOnly = write && !read;
  int fd = platform::RetryInterrupted(
      [&] { return ::open(path, flags | (writeOnly ? O_NONBLOCK : 0), 0666); });
  if (fd < 0) {
    // Saved first, because the stat below may overwrite errno. ENXIO can also come from other
    // kinds of file, hence the check that the path is a FIFO before blaming a missing reader.
    int e = errno;
    struct stat target;
    if (e == ENXIO && ::stat(path, &target) == 0 && S_ISFIFO(target.st_mode))
      platform::NoteFileFailure(e, path, "no program is reading from the pipe");
    else
      platform::NoteFileFailure(e, path);
    lastError = flags & O_CREAT ? platform::ErrorFromCreateErrno(e) : FromErrno(e);
    return INVALID_HANDLE_VALUE;
  }
  // Writes wait for a slow reader, as they would have without the flag.
  if (writeOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A read-only open of a directory succeeds under POSIX, so folders have to be turned away here,
  // with the descriptor closed again.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    platform::NoteFileFailure(EISDIR, path);
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  object.fd = fd;
  object.path = path;
  // Remembered for WriteFile, which shields only pipes and sockets against a broken pipe.
  object.stream = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  return Handles().Add(std::move(object));
}

BOOL CloseHandle(HANDLE handle) {
  auto object = Handles().Remove(handle);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  // The handle is gone by now even if close fails, so a failed CloseHandle can't be repeated.
  // Drives and events have no descriptor here and are released with the last reference.
  if (object->fd >= 0 && ::close(object->fd) != 0) return FailFile(errno, object->path);
  return 1;
}

HANDLE CreateEventA(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState,
                    const char* name) {
  if (name) {
    lastError = ERROR_NOT_SUPPORTED;
    return 0;
  }
  OpenObject object;
  object.event = std::make_unique<platform::EventObject>(manualReset != 0, initialState != 0);
  if (!object.event->Valid()) {
    lastError = FromErrno(errno);
    return 0;
  }
  return Handles().Add(std::move(object));
}

BOOL SetEvent(HANDLE event) {
  auto object = FindEvent(event);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  object->event->Set();
  return 1;
}

BOOL ResetEvent(HANDLE event) {
  auto object = FindEvent(event);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  object->event->Reset();
  return 1;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t ms) {
  auto object = FindEvent(handle);
  if (!object) {
    lastError = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  // The table is not locked during the wait; otherwise no other thread could look the event up to
  // set it.
  return object->event->Wait(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int platform::EventDescriptor(HANDLE event) {
  auto object = FindEvent(event);
  return object ? object->event->Descriptor() : -1;
}

BOOL ReadFile(HANDLE handle, void* buffer, uint32_t count, uint32_t* read, void* /*overlapped*/) {
  if (read) *read = 0;
  auto object = Handles().Find(handle);
  if (!object || object->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // Reads until the buffer is full or the file ends, as one read may return less than asked. An
  // error part-way fails the whole call and leaves *read at 0.
  size_t done = 0;
  while (done < count) {
    ssize_t n = platform::RetryInterrupted(
        [&] { return ::read(object->fd, static_cast<char*>(buffer) + done, count - done); });
    if (n < 0) return FailFile(errno, object->path);
    // End of file is success with a smaller count, and 0 bytes when already at the end.
    if (n == 0) break;
    done += size_t(n);
  }
  if (read) *read = uint32_t(done);
  return 1;
}

BOOL WriteFile(HANDLE handle, const void* buffer, uint32_t count, uint32_t* written,
               void* /*overlapped*/) {
  if (written) *written = 0;
  auto object = Handles().Find(handle);
  if (!object || object->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // A pipe's reader gone is EPIPE, not the host's end (only streams can have one).
  std::optional<platform::QuietBrokenPipe> quiet;
  if (object->stream) quiet.emplace();
  size_t done = 0;
  while (done < count) {
    ssize_t n = platform::RetryInterrupted([&] {
      return ::write(object->fd, static_cast<const char*>(buffer) + done, count - done);
    });
    if (n < 0) {
      // What was written stays counted: a full disk is a short write, not a lost one. Its
      // reason is noted all the same.
      int e = errno;
      platform::NoteFileFailure(e, object->path);
      if (written) *written = uint32_t(done);
      // If 1,024 of 4,096 bytes were written before the error, the answer is success with *written
      // at 1,024; only a call that wrote nothing fails. Callers must compare *written with the
      // count.
      return done ? 1 : Fail(FromErrno(e));
    }
    done += size_t(n);
  }
  if (written) *written = uint32_t(done);
  return 1;
}

uint32_t SetFilePointer(HANDLE handle, int32_t distance, int32_t* distanceHigh, uint32_t method) {
  auto object = Handles().Find(handle);
  if (!object || object->fd < 0) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_SET_FILE_POINTER;
  }
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Keeps the index inside kWhence, whose order follows FILE_BEGIN, FILE_CURRENT and FILE_END (0
  // to 2).
  if (method > FILE_END) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the distance is a signed 32-bit value; with one, the two halves
  // make one signed 64-bit distance.
  int64_t move = distanceHigh
                     ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                     : int64_t(distance);
  // The low half is joined unsigned, so its top bit is no sign: high 0 with low 0x80000000 moves 2
  // GiB forward, while high -1 with low -16 makes -16.
  off_t pos = ::lseek(object->fd, off_t(move), kWhence[method]);
  if (pos < 0) {
    FailFile(errno, object->path);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = int32_t(uint64_t(pos) >> 32);
  // Position 0x1FFFFFFFF answers 0xFFFFFFFF with high part 1, the same low half as a failure; the
  // cleared error tells them apart.
  lastError = ERROR_SUCCESS;
  return uint32_t(uint64_t(pos) & 0xFFFFFFFFu);
}

uint32_t GetFileSize(HANDLE handle, uint32_t* sizeHigh) {
  auto object = Handles().Find(handle);
  struct stat st;
  if (!object || object->fd < 0) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_FILE_SIZE;
  }
  if (fstat(object->fd, &st) != 0) {
    lastError = FromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  // A 5 GiB file gives 1 here and 1,073,741,824 as the answer; without sizeHigh the caller sees
  // only the latter.
  if (sizeHigh) *sizeHigh = uint32_t(uint64_t(st.st_size) >> 32);
  // A size whose low half looks like the failure value is told apart by the error.
  lastError = ERROR_SUCCESS;
  return uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE handle) {
  auto object = Handles().Find(handle);
  if (!object || object->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // A seek by 0 reads the position without moving it; on a pipe it fails, and so does the call.
  off_t pos = ::lseek(object->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(object->fd, pos) != 0) return FailFile(errno, object->path);
  return 1;
}

uint32_t GetFileAttributesA(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) {
    lastError = path ? FromErrno(errno) : ERROR_INVALID_PARAMETER;
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Judged by the mode bits of owner, group and others, not by the caller's own rights: 0444 is
  // READONLY, 0644 NORMAL.
  return (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesA(const char* path, uint32_t attributes) {
  struct stat st;
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  if (::stat(path, &st) != 0) return Fail(FromErrno(errno));
  mode_t mode = st.st_mode & 07777;
  // Not a round trip: 0664 becomes 0444 with READONLY and 0644 without it again, as only the
  // owner's bit returns. Other attributes are ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  if (::chmod(path, mode) != 0) return Fail(FromErrno(errno));
  return 1;
}

BOOL DeviceIoControl(HANDLE device, uint32_t code, void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* bytesReturned, void* /*overlapped*/) {
  uint32_t returned = 0;
  if (bytesReturned) *bytesReturned = 0;
  auto object = Handles().Find(device);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  // A file or event is a valid handle that takes no control codes, hence a different error from an
  // unknown one.
  if (!object->drive) return Fail(ERROR_INVALID_FUNCTION);
  uint32_t error = ERROR_GEN_FAILURE;
  bool ok = object->drive->Control(code, in, inSize, out, outSize, &returned, &error);
  // Passed on before the result is looked at, so the caller gets the drive's count on failure too.
  if (bytesReturned) *bytesReturned = returned;
  if (!ok) return Fail(error);
  return 1;
}

}  // namespace corvane
