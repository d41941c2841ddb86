/*
 * Moves protocol data units over a connected socket. Read takes the fixed header first, because it
 * holds the lengths of what follows; Write does the reverse, deriving those lengths from the
 * vectors and sending everything as one buffer. A failure can leave a unit half transferred, so
 * the connection is of no further use after it.
 */
#include "IscsiPdu.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/PosixIo.h"

namespace corvane {

namespace iscsi {
namespace {

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t got = platform::RetryInterrupted([&] { return ::read(fd, p, n); });
    // 0 is the peer closing, a negative count an error.
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t put = platform::RetryInterrupted([&] { return ::send(fd, p, n, MSG_NOSIGNAL); });
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8.
size_t Padded(size_t n) {
  return (n + 3) & ~size_t(3);
}

}  // namespace

uint32_t IscsiPdu::Get32(size_t at) const {
  return uint32_t(bhs[at]) << 24 | uint32_t(bhs[at + 1]) << 16 | uint32_t(bhs[at + 2]) << 8 |
         bhs[at + 3];
}

void IscsiPdu::Put32(size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bhs[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

std::optional<IscsiPdu> IscsiPdu::Read(int fd, uint32_t maxData, std::string* why) {
  IscsiPdu pdu;
  if (!ReadAll(fd, pdu.bhs.data(), pdu.bhs.size())) {
    *why = "connection closed";
    return std::nullopt;
  }
  // The header counts additional headers in four-byte words.
  size_t ahsBytes = size_t(pdu.bhs[4]) * 4;
  uint32_t dataBytes = uint32_t(pdu.bhs[5]) << 16 | uint32_t(pdu.bhs[6]) << 8 | pdu.bhs[7];
  if (dataBytes > maxData) {
    *why = "data segment of " + std::to_string(dataBytes) + " bytes, more than negotiated";
    return std::nullopt;
  }
  pdu.ahs.resize(ahsBytes);
  // The padding is read too, or the next header would start inside it; the resize below drops it
  // again.
  std::vector<uint8_t> data(Padded(dataBytes));
  if (!ReadAll(fd, pdu.ahs.data(), ahsBytes) || !ReadAll(fd, data.data(), data.size())) {
    *why = "connection closed inside a unit";
    return std::nullopt;
  }
  data.resize(dataBytes);
  pdu.data = std::move(data);
  return pdu;
}

bool IscsiPdu::Write(int fd) const {
  std::vector<uint8_t> out(bhs.begin(), bhs.end());
  // Set in the copy, so lengths already in bhs are ignored.
  out[4] = uint8_t(ahs.size() / 4);
  out[5] = uint8_t(data.size() >> 16);
  out[6] = uint8_t(data.size() >> 8);
  out[7] = uint8_t(data.size());
  out.insert(out.end(), ahs.begin(), ahs.end());
  out.insert(out.end(), data.begin(), data.end());
  out.resize(48 + ahs.size() + Padded(data.size()), 0);
  return WriteAll(fd, out.data(), out.size());
}

}  // namespace iscsi

}  // namespace corvane
