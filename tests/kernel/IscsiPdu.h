// One iSCSI protocol data unit: the 48-byte basic header segment, additional headers and
// the data segment, read from and written to a connection (no digests).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace iscsi {

// Opcodes, initiator's and target's.
enum Opcode : uint8_t {
  kNopOut = 0x00,
  kScsiCommand = 0x01,
  kTaskRequest = 0x02,
  kLoginRequest = 0x03,
  kTextRequest = 0x04,
  kDataOut = 0x05,
  kLogoutRequest = 0x06,
  kNopIn = 0x20,
  kScsiResponse = 0x21,
  kTaskResponse = 0x22,
  kLoginResponse = 0x23,
  kTextResponse = 0x24,
  kDataIn = 0x25,
  kLogoutResponse = 0x26,
  kReadyToTransfer = 0x31,
  kReject = 0x3F,
};

constexpr uint32_t kReservedTag = 0xFFFFFFFF;

struct IscsiPdu {
  std::array<uint8_t, 48> bhs{};
  std::vector<uint8_t> ahs;
  std::vector<uint8_t> data;

  explicit IscsiPdu(uint8_t opcode = 0) { bhs[0] = opcode; }

  uint8_t Opcode() const { return bhs[0] & 0x3F; }
  bool Immediate() const { return bhs[0] & 0x40; }
  uint8_t Flags() const { return bhs[1]; }
  uint32_t Get32(size_t at) const;
  void Put32(size_t at, uint32_t value);
  uint32_t Tag() const { return Get32(16); }

  // Reads one whole unit. Nothing when the peer closed or broke the connection, or sent a
  // data segment longer than `maxData` (the connection cannot be kept in step then).
  static std::optional<IscsiPdu> Read(int fd, uint32_t maxData, std::string* why);
  // Writes the unit whole, data padded to four bytes; false when the connection broke.
  bool Write(int fd) const;
};

}  // namespace iscsi

}  // namespace corvane
