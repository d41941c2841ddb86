// A virtual MMC optical drive holding a disc image. It answers the command blocks a real
// CD-ROM drive answers (INQUIRY, TEST UNIT READY, REQUEST SENSE, START STOP UNIT, PREVENT
// ALLOW MEDIUM REMOVAL, MODE SENSE, READ CAPACITY, READ(10/12), READ TOC in its formats and
// with the CD-Text, READ SUB-CHANNEL, GET CONFIGURATION, GET EVENT STATUS NOTIFICATION,
// READ DISC and TRACK INFORMATION, SET CD SPEED, READ CD with the formatted Q sub-channel)
// with the status and sense data a real drive gives, so that an operating system's own
// CD-ROM driver takes it for one; DriveFaults puts it into the conditions tests need.
// Commands run one at a time; any thread may send them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Mmc.h"
#include "platform/devices/Drive.h"
#include "platform/devices/DriveFaults.h"
#include "platform/devices/VirtualDisc.h"

namespace corvane {

namespace platform {

class VirtualDrive : public Drive, public std::enable_shared_from_this<VirtualDrive> {
 public:
  // What INQUIRY names; each field is padded with blanks (8, 16 and 4 characters).
  struct Identity {
    std::string vendor = "CORVANE";
    std::string product = "VIRTUAL CD-ROM";
    std::string revision = "1.0";
    std::string serial = "CV";  // the drive's target id follows
  };

  // The drive with the disc of a CUE sheet in it. Throws CueSheet::Error.
  static std::shared_ptr<VirtualDrive> FromCueSheet(const std::string& cuePath);
  static std::shared_ptr<VirtualDrive> Create(std::shared_ptr<const VirtualDisc> disc);
  static std::shared_ptr<VirtualDrive> Create(std::shared_ptr<const VirtualDisc> disc,
                                              Identity identity);
  ~VirtualDrive() override;

  std::unique_ptr<DriveHandle> Open(uint32_t access, uint32_t* error) override;
  // The sheet and every file it names.
  std::vector<FileIdentity> Files() const override { return disc_->Files(); }

  const VirtualDisc& Disc() const { return *disc_; }
  std::shared_ptr<DriveFaults> Faults() const { return faults_; }
  // The target id on host adapter 0; no two virtual drives alive share one.
  uint8_t TargetId() const { return targetId_; }

  enum class Direction { In, Out, Unspecified };
  struct Answer {
    uint8_t status = mmc::kStatusGood;
    mmc::SenseCode sense;
    std::optional<uint32_t> information;  // the failing block of a medium error
    uint32_t transferred = 0;
    // A GetLastError code when the command could not be carried out at all: its data would
    // overrun the buffer or flow against the given direction. Nothing was changed then.
    uint32_t refused = 0;
  };
  // The fixed-format sense data of a CHECK CONDITION answer.
  static std::array<uint8_t, 18> SenseData(const Answer& answer);
  // Runs one command block. Data the drive sends goes to `data`, at most `capacity` bytes.
  // A command the drive takes longer over than `timeout` (not zero) is given up when the
  // time is over, as a host adapter gives it up: refused with ERROR_SEM_TIMEOUT, not run.
  Answer Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* data,
                 uint32_t capacity, std::chrono::milliseconds timeout = {});
  // The fixed-format sense data a drive returns with the answer into `out` (kSenseBytes):
  // zeros unless the answer is CHECK CONDITION.
  static constexpr uint32_t kSenseBytes = 18;
  static void FixedSense(const Answer& answer, uint8_t* out);

 private:
  struct Transfer {
    Direction direction;
    uint8_t* data;
    uint32_t capacity;
  };
  struct Command {
    uint8_t opcode;
    uint8_t length;
    bool needsMedium;  // answers a medium change, an open tray and not-ready first
    Answer (VirtualDrive::*run)(const uint8_t* cdb, const Transfer& transfer);
  };
  static const Command kCommands[];

  VirtualDrive(std::shared_ptr<const VirtualDisc> disc, Identity identity, uint8_t targetId);

  // The reply of a command, cut to its allocation length.
  static Answer Deliver(const Transfer& transfer, const uint8_t* reply, size_t size,
                        uint32_t allocation);

  Answer Inquiry(const uint8_t* cdb, const Transfer& transfer);
  Answer VitalProductData(uint8_t page, uint32_t allocation, const Transfer& transfer);
  Answer TestUnitReady(const uint8_t* cdb, const Transfer& transfer);
  Answer RequestSense(const uint8_t* cdb, const Transfer& transfer);
  Answer StartStopUnit(const uint8_t* cdb, const Transfer& transfer);
  Answer PreventAllow(const uint8_t* cdb, const Transfer& transfer);
  Answer ModeSense6(const uint8_t* cdb, const Transfer& transfer);
  Answer ModeSense10(const uint8_t* cdb, const Transfer& transfer);
  Answer ModeSense(uint8_t control, uint8_t subpage, bool tenByte, uint32_t allocation,
                   const Transfer& transfer);
  Answer ReadCapacity(const uint8_t* cdb, const Transfer& transfer);
  Answer Read10(const uint8_t* cdb, const Transfer& transfer);
  Answer Read12(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadBlocks(uint32_t lba, uint32_t count, const Transfer& transfer);
  Answer ReadToc(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadCdText(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadSubChannel(const uint8_t* cdb, const Transfer& transfer);
  Answer GetConfiguration(const uint8_t* cdb, const Transfer& transfer);
  Answer GetEventStatus(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadDiscInformation(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadTrackInformation(const uint8_t* cdb, const Transfer& transfer);
  Answer SetCdSpeed(const uint8_t* cdb, const Transfer& transfer);
  Answer ReadCd(const uint8_t* cdb, const Transfer& transfer);
  // `count` whole sectors from `lba` as this drive delivers them: audio shifted by the drive
  // offset, altered where a fault says so. False when a file cannot be read.
  bool ReadRaw(int32_t lba, int32_t count, bool audio, uint8_t* out) const;

  std::shared_ptr<const VirtualDisc> disc_;
  Identity identity_;
  uint8_t targetId_;
  std::shared_ptr<DriveFaults> faults_;
  std::mutex commandMutex_;
  // Where the head is: the last block READ CD read. Held under commandMutex_.
  int32_t headBlock_ = 0;
  bool removalPrevented_ = false;  // by PREVENT ALLOW MEDIUM REMOVAL
};

}  // namespace platform

}  // namespace corvane
