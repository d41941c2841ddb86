// What libcorvane lends the ASPI layer: the ASPI library is a library of its own, loaded by
// name, and cannot see libcorvane's drive table, events or system call table. Right after
// loading it, libcorvane's loader sends it one request of this platform's own
// (SC_HOST_LINK) carrying this table of functions; the layer keeps it for the life of the
// process. Without it the layer still serves the machine's SCSI hosts with the real system
// calls, and host adapter 0 has no targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

constexpr uint8_t SC_HOST_LINK = 0xC0;
constexpr uint32_t kAspiHostLinkVersion = 1;

// One command's outcome on a disc image.
struct AspiImageAnswer {
  uint8_t status;     // SCSI status
  uint8_t sense[18];  // fixed-format sense data with CHECK CONDITION, else zeros
  uint32_t transferred;
  // The command was refused before it ran: its data would overrun the buffer or flow
  // against the direction given.
  bool refused;
};

struct AspiHostLink {
  uint32_t size;     // sizeof(AspiHostLink)
  uint32_t version;  // kAspiHostLinkVersion
  // The SCSI target ids of the attached disc images, in attach order; answers how many
  // there are (at most `max` are written).
  uint32_t (*ImageTargets)(uint8_t* targets, uint32_t max);
  // Runs one command block on the disc image at `target`; `flags` carries SRB_DIR_IN or
  // SRB_DIR_OUT (neither: unspecified). False when no image answers at that target.
  bool (*ImageExecute)(uint8_t target, const uint8_t* cdb, uint8_t cdbLength, uint8_t flags,
                       uint8_t* data, uint32_t length, AspiImageAnswer* answer);
  // The letter of the drive whose SCSI address is (adapter, target, lun); 0 for none.
  char (*DriveLetter)(uint8_t adapter, uint8_t target, uint8_t lun);
  // Sets an event handle of libcorvane's.
  void (*SignalEvent)(int32_t event);
  // The system calls the machine's SCSI hosts are reached through (libcorvane's table, so
  // that tests can stand in for the kernel), and the folder their devices are found under.
  int (*Open)(const char* path, int flags);
  int (*Ioctl)(int fd, unsigned long request, void* arg);
  int (*Close)(int fd);
  void (*MachineRoot)(char* out, size_t size);
};

struct SRB_HostLink {
  uint8_t SRB_Cmd;  // SC_HOST_LINK
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  const AspiHostLink* Link;
};

}  // namespace corvane
