// One iSCSI connection to the test target, from login to logout: the login stages with
// their text negotiation, then SCSI commands for the one logical unit (LUN 0, the drive of
// the disc changer) with their Data-In, R2T, Data-Out and SCSI Response units, NOP-Out
// pings, task management, text requests (SendTargets) and logout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DiscChanger.h"
#include "IscsiNegotiation.h"
#include "IscsiPdu.h"

namespace corvane {

namespace iscsi {

class IscsiSession {
 public:
  // Takes over the connected socket and closes it when destroyed.
  IscsiSession(int fd, DiscChanger& changer, std::string targetName, std::string portal);
  ~IscsiSession();
  IscsiSession(const IscsiSession&) = delete;
  IscsiSession& operator=(const IscsiSession&) = delete;

  int Fd() const { return fd_; }
  // Serves the next unit of the initiator; false when the connection is over.
  bool Serve();

 private:
  bool Login(const IscsiPdu& request);
  bool LoginFailed(const IscsiPdu& request, uint16_t status, const std::string& why);
  bool Command(const IscsiPdu& request);
  bool ReceiveData(const IscsiPdu& command, uint32_t expected, std::vector<uint8_t>& data);
  platform::VirtualDrive::Answer Execute(const IscsiPdu& command, bool write,
                                         std::vector<uint8_t>& data, uint32_t expected);
  bool SendDataIn(const IscsiPdu& command, const uint8_t* data, uint32_t bytes, uint32_t* units);
  bool Nop(const IscsiPdu& request);
  bool Text(const IscsiPdu& request);
  bool Task(const IscsiPdu& request);
  bool Logout(const IscsiPdu& request);
  bool Reject(const IscsiPdu& request, uint8_t reason);

  // Counts a command that is not immediate.
  void Advance(const IscsiPdu& request);
  // Puts the sequence numbers into a response; `status` responses advance StatSN.
  void Stamp(IscsiPdu& response, bool status);
  bool Fail(const std::string& why);

  int fd_;
  DiscChanger& changer_;
  std::string targetName_;
  std::string portal_;
  IscsiNegotiation negotiation_;
  bool started_ = false;      // the first login request has come
  bool fullFeature_ = false;  // logged in
  bool discovery_ = false;
  std::vector<uint8_t> loginText_;  // of login requests that continue
  uint32_t statSN_ = 0;
  uint32_t expCmdSN_ = 0;
  uint32_t transferTag_ = 0;
};

}  // namespace iscsi

}  // namespace corvane
