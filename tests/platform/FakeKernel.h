// Stands in for the kernel behind the Linux drives: every open, ioctl and close the drives
// make lands here, is recorded, and is answered as the test says. The answers the tests
// give follow what Linux 6.1's sr, sg and cdrom drivers answered a drive in the kernel
// test (scripts/kernel-test): a CHECK CONDITION through SG_IO comes back as status 2,
// masked status 1, driver status DRIVER_SENSE and SG_INFO_CHECK with the drive's own sense
// bytes; a UNIT ATTENTION reaches SG_IO only while the device stays open (opening it takes
// it); CDROM_DRIVE_STATUS reports CDS_DISC_OK for a disc in a drive that is not ready; the
// CD-ROM requests fail with ENOMEDIUM for a drive without a readable disc and with EIO for
// any refused or failed CDROMREADAUDIO.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane {

class FakeKernel {
 public:
  static constexpr int kFd = 42;

  // Installs itself in the system call table; the destructor puts the real calls back.
  FakeKernel();
  ~FakeKernel();
  FakeKernel(const FakeKernel&) = delete;
  FakeKernel& operator=(const FakeKernel&) = delete;

  struct OpenCall {
    std::string path;
    int flags;
  };
  std::vector<OpenCall> opens;
  std::vector<unsigned long> requests;  // ioctl requests, in order
  std::vector<int> closes;

  // When nonzero, open fails with this errno.
  int openErrno = 0;
  // The answer to each ioctl request: the call's result, or -1 with errno set. A request
  // without an answer fails with ENOTTY, as a device that does not know it.
  std::map<unsigned long, std::function<int(void* arg)>> answers;
};

}  // namespace corvane
