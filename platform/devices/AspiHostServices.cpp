/*
 * Puts the drive table, the events and the system calls behind plain function pointers, so that
 * the ASPI layer can reach them through one constant table. LendAspiHostLink passes that table
 * over in a single SRB; from then on control comes back in through the functions it lists. They
 * keep no state of their own: each request about an image or a drive letter walks the drive table
 * again.
 */
#include "platform/devices/AspiHostServices.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/aspi/Aspi.h"
#include "platform/aspi/AspiHostLink.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/LinuxSyscalls.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

namespace platform {

namespace {

// The attached disc images, lowest target id first: ids are taken in attach order.
std::vector<std::shared_ptr<VirtualDrive>> Images() {
  std::vector<std::shared_ptr<VirtualDrive>> images;
  for (char letter : DriveLetters())
    if (auto image = std::dynamic_pointer_cast<VirtualDrive>(FindDrive(letter)))
      images.push_back(std::move(image));
  std::sort(images.begin(), images.end(),
            [](const auto& a, const auto& b) { return a->TargetId() < b->TargetId(); });
  return images;
}

// Returns the number of images attached, even when that is more than fit: with three images and a
// max of 2, two ids are written and the result is 3.
uint32_t ImageTargets(uint8_t* targets, uint32_t max) {
  auto images = Images();
  for (uint32_t i = 0; i < images.size() && i < max; ++i) targets[i] = images[i]->TargetId();
  return uint32_t(images.size());
}

// False means that no image has this target, and leaves the answer untouched. A command that the
// image refuses still returns true, with the outcome in the answer.
bool ImageExecute(uint8_t target, const uint8_t* cdb, uint8_t cdbLength, uint8_t flags,
                  uint8_t* data, uint32_t length, AspiImageAnswer* answer) {
  for (const auto& image : Images()) {
    if (image->TargetId() != target) continue;
    // The in flag wins when both direction bits are set.
    auto direction = (flags & SRB_DIR_IN)    ? VirtualDrive::Direction::In
                     : (flags & SRB_DIR_OUT) ? VirtualDrive::Direction::Out
                                             : VirtualDrive::Direction::Unspecified;
    VirtualDrive::Answer a = image->Execute(cdb, cdbLength, direction, data, length);
    answer->status = a.status;
    VirtualDrive::FixedSense(a, answer->sense);
    answer->transferred = a.transferred;
    answer->refused = a.refused != 0;
    return true;
  }
  return false;
}

// Finds the letter by asking each drive for its SCSI address, and returns 0 when none matches.
// Only path 0 can match, since callers give no path.
char DriveLetter(uint8_t adapter, uint8_t target, uint8_t lun) {
  for (char letter : DriveLetters()) {
    auto drive = FindDrive(letter);
    if (!drive) continue;
    // Asking for the address needs no access right; a drive that will not open read-write
    // for this user may still open for reading.
    uint32_t error = 0;
    auto handle = drive->Open(GENERIC_READ | GENERIC_WRITE, &error);
    if (!handle) handle = drive->Open(GENERIC_READ, &error);
    if (!handle) continue;
    SCSI_ADDRESS address{};
    uint32_t returned = 0;
    if (!handle->Control(IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address, sizeof address,
                         &returned, &error))
      continue;
    if (address.PortNumber == adapter && address.PathId == 0 && address.TargetId == target &&
        address.Lun == lun)
      return letter;
  }
  return 0;
}

void SignalEvent(int32_t event) {
  SetEvent(event);
}

int Open(const char* path, int flags) {
  return Syscalls().open(path, flags);
}
int Ioctl(int fd, unsigned long request, void* arg) {
  return Syscalls().ioctl(fd, request, arg);
}
int Close(int fd) {
  return Syscalls().close(fd);
}

// Cuts a long root short so that the ending zero fits: "/abc" with a size of 4 becomes "/ab". A
// size of 0 must return first, or size - 1 would wrap round.
void Root(char* out, size_t size) {
  if (!size) return;
  std::string root = MachineRoot();
  size_t n = std::min(root.size(), size - 1);
  std::memcpy(out, root.data(), n);
  out[n] = 0;
}

// The initialisers go by position, so their order must be that of the fields in AspiHostLink. The
// table is static, so its address stays good after the SRB that carried it is gone.
constexpr AspiHostLink kLink = {
    sizeof(AspiHostLink),
    kAspiHostLinkVersion,
    ImageTargets,
    ImageExecute,
    DriveLetter,
    SignalEvent,
    Open,
    Ioctl,
    Close,
    Root,
};

}  // namespace

// A null export is skipped. The SRB lives on the stack and lasts only for the call.
void LendAspiHostLink(void* sendAspi32Command) {
  if (!sendAspi32Command) return;
  SRB_HostLink srb{};
  srb.SRB_Cmd = SC_HOST_LINK;
  srb.Link = &kLink;
  reinterpret_cast<SendASPI32CommandFn>(sendAspi32Command)(&srb);
}

}  // namespace platform

}  // namespace corvane
