// The SCSI command transport of the drive control stack: command blocks to optical drives
// through one of two access paths chosen for the whole process, SCSI pass-through or the
// ASPI layer ("wnaspi32"). Drives are named by a drive ID text (DrvIDFromDrvChr); ExecCMD
// runs a command block on one and keeps the sense values of the last command.
//
// For the lookup: one transport serves the process (Shared). The lookup control makes it
// in its Init (Create) and drops it in its DeInit (Release); the MMC procedures and the
// drive manager use whichever is current and make one when there is none.
// Threading: the host's user-interface thread; ExecCMD blocks it for the command's time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drivectl/clsCDECL.h"
#include "platform/devices/DeviceIo.h"
#include "platform/loop/EventContext.h"

namespace corvane {

class cCDROM {
 public:
  // Directions of ExecCMD, as ASPI's flags.
  static constexpr int32_t DIR_IN = 8;
  static constexpr int32_t DIR_OUT = 16;

  // The process's transport; made on first use.
  static std::shared_ptr<cCDROM> Shared();
  // A fresh transport in place of the current one (which lives on while it is held).
  static std::shared_ptr<cCDROM> Create();
  // Drops the current transport; the next Shared makes a new one.
  static void Release();

  // Takes the thread's default event loop as the one the wait flag serves.
  cCDROM();
  // Closes the drive handles. The ASPI library stays loaded.
  ~cCDROM();
  cCDROM(const cCDROM&) = delete;
  cCDROM& operator=(const cCDROM&) = delete;

  // Chooses the path: ASPI when its library offers both exports, then pass-through in its
  // place unless ForceASPI, when a TEST UNIT READY reaches the first CD drive. True when
  // a path was chosen; without one the previous choice stays. Throws corvane::Error (5)
  // when there is no CD drive to try pass-through on.
  bool ChooseInterface(bool ForceASPI);
  // True on the ASPI path.
  bool ASPIChosen() const { return aspiChosen_; }
  // Whether the first character of strDrv names a CD drive (either case).
  bool IsCDROM(const std::string& strDrv);
  // The drive ID of the drive lettered by strDrv's first character (either case): that
  // character on the pass-through path; on the ASPI path two characters whose codes are
  // the drive's host adapter and target. Empty when the ASPI path finds no such drive.
  std::string DrvIDFromDrvChr(const std::string& strDrv);
  // Runs a command block of CmdLen bytes (1 to 16) on the drive. eDir: DIR_IN, DIR_OUT.
  // TimeOut in seconds, 0 for 10. WFE (the wait flag): on the pass-through path the drive
  // gets 9,999 seconds; on the ASPI path the wait serves the host's event loop. True when
  // the command completed without error. The sense values are kept from every command
  // that came back; an ID that is no drive's answers false at once.
  bool ExecCMD(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE, int32_t eDir,
               void* BufPtr, uint32_t buflen, uint32_t TimeOut);
  // Sense key, additional sense code and qualifier of the last command.
  int16_t LastSK() const { return lastSK_; }
  int16_t LastASC() const { return lastASC_; }
  int16_t LastASCQ() const { return lastASCQ_; }
  // Closes the drive handles; the next command opens them again.
  void Goodbye();

  // The block address of an MSF address; with positive false, minutes from 90 on stand
  // for the negative addresses before block 0.
  static int32_t MSF2LBA(int32_t mins, int32_t secs, int32_t Frames, bool positive);
  // lThis shifted left by lBits within 32 bits: 0 from 32 bits on, lThis below 1 bit.
  static int32_t LShift(int32_t lThis, int32_t lBits);

  // How ExecCMD waits for an ASPI command's event: plainly, or serving the event loop
  // (the wait flag). Each answers WAIT_OBJECT_0 or WAIT_TIMEOUT. Tests put in waits that
  // let the time pass at once.
  struct Waits {
    std::function<uint32_t(HANDLE event, uint32_t ms)> plain;
    std::function<uint32_t(HANDLE event, uint32_t ms)> serving;
  };
  void SetWaits(Waits waits) { waits_ = std::move(waits); }
  // How long a timed-out ASPI command is given to leave "pending" after its abort.
  static constexpr uint32_t kAbortWaitMs = 1000;

 private:
  HANDLE HandleOf(const std::string& strDrv);
  void OpenHandles();
  bool PassThroughCheck();
  // Sends one command through the pass-through request; true when the platform call
  // succeeded, with the SCSI status and the sense bytes in the record.
  bool PassThrough(HANDLE handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t dataIn,
                   void* buffer, uint32_t length, uint32_t seconds, uint8_t* status,
                   uint8_t* sense);
  bool ExecPassThrough(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE,
                       int32_t eDir, void* BufPtr, uint32_t buflen, uint32_t TimeOut);
  bool ExecASPI(const std::string& DrvID, const uint8_t* Cmd, uint8_t CmdLen, bool WFE,
                int32_t eDir, void* BufPtr, uint32_t buflen, uint32_t TimeOut);
  uint8_t SendASPI(void* srb);
  char LetterAt(uint8_t adapter, uint8_t target, bool nt);
  void KeepSense(const uint8_t* sense);

  bool aspiChosen_ = false;
  bool writeAccess_ = false;
  uint32_t passThroughCode_;
  uint32_t addressCode_;
  std::array<HANDLE, 26> handles_;
  bool handlesOpen_ = false;
  int16_t lastSK_ = 0;
  int16_t lastASC_ = 0;
  int16_t lastASCQ_ = 0;
  clsCDECL aspi_;
  bool aspiLoaded_ = false;
  platform::EventContext context_;
  Waits waits_;
};

}  // namespace corvane
