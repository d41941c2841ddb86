/*
 * Turns drive operations into MMC command blocks, hands them over as pass-through requests and
 * maps the outcome to a CDACCESS code or a bool. The operations check the selected index first,
 * then go through Send, which calls SendCDB and leaves the outcome in lastResult_ and lastError_.
 * LastFailure explains a failure from these two fields, so it has to be asked before another
 * command overwrites them. InquireDevice goes straight to SendCDB, since it addresses the drive at
 * its index rather than the selected one.
 */
#include "cdrom/cdSPTI.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"

namespace corvane {

namespace {

constexpr uint32_t kTimeoutSeconds = 5;
// Fourteen bytes reach offset 13, the qualifier in fixed-format sense data and the last byte
// mdlDriveFailure looks at.
constexpr uint8_t kSenseLength = 14;
constexpr uint8_t kCdTextHeaderBytes = 4;
constexpr uint8_t kSubChannelReplyBytes = 24;  // header and 20 bytes of code data

// The pass-through record with its sense area right behind it.
struct PassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT sptd;
  // SendCDB copies result.size() - 1 bytes out of this array, so it must not be shorter than that.
  uint8_t sense[20];
};

}  // namespace

void cdSPTI::InquireDevice(int32_t index) {
  DriveEntry& entry = devices_[size_t(index)];
  uint8_t reply[76] = {};
  const auto cdb = mmc::InquiryBlock(sizeof(reply));
  // The result is not examined: if the inquiry transfers nothing, the three texts are made from
  // the zeros in reply.
  SendCDB(entry.Device.Handle, cdb.data(), cdb.size(), SCSI_IOCTL_DATA_IN, reply, sizeof(reply));
  entry.Vendor = InquiryText(reply + 8, 8);
  entry.Product = InquiryText(reply + 16, 16);
  entry.Revision = InquiryText(reply + 32, 4);
}

SCSIResult cdSPTI::SendCDB(int32_t handle, const uint8_t* cdb, uint8_t cdbLength, uint8_t direction,
                           void* buffer, uint32_t transferLength) {
  PassThroughRequest request;
  // Zeroed so that sense bytes nobody fills in read as 0 and not as leftovers from the stack.
  std::memset(&request, 0, sizeof(request));
  request.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  request.sptd.CdbLength = cdbLength;
  request.sptd.SenseInfoLength = kSenseLength;
  request.sptd.DataIn = direction;
  request.sptd.DataTransferLength = transferLength;
  request.sptd.TimeOutValue = kTimeoutSeconds;
  request.sptd.DataBuffer = buffer;
  // Counted from the start of the record, which is why the sense area has to lie in the same
  // buffer.
  request.sptd.SenseInfoOffset = offsetof(PassThroughRequest, sense);
  std::memcpy(request.sptd.Cdb, cdb, cdbLength);

  uint32_t returned = 0;
  BOOL ok = DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request),
                            &request, sizeof(request), &returned, nullptr);
  SCSIResult result{};
  // Zero here means the request got through, so a failure must then be explained by the sense
  // bytes; otherwise the error code explains it.
  lastError_ = ok ? 0 : GetLastError();
  // A command that reached the drive has still failed unless the drive answered GOOD: a
  // READ CD with CHECK CONDITION leaves the buffer as it was.
  result[0] = (ok && request.sptd.ScsiStatus == mmc::kStatusGood) ? 1 : 0;
  // Element 0 is the success flag and the sense bytes follow, hence the lastResult_.data() + 1
  // wherever sense is decoded.
  std::memcpy(result.data() + 1, request.sense, result.size() - 1);
  return result;
}

bool cdSPTI::Send(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t transferLength,
                  bool againAfterNewDisc) {
  int32_t handle = devices_[size_t(selected_)].Device.Handle;
  // Stored before the test below because LastFailure classifies from it. With againAfterNewDisc
  // false, sense 6/28 (new disc) is not repeated and the call fails as FAILURE_DISC_CHANGED, while
  // 6/29 (reset) is sent again. A second unit attention in a row is returned as a failure.
  lastResult_ = SendCDB(handle, cdb, cdbLength, SCSI_IOCTL_DATA_IN, buffer, transferLength);
  // A drive tells of a new disc (or a reset) once, on the next command, and has not run
  // that command: asked again, it answers it.
  if (lastResult_[0] != 1 && lastError_ == 0 &&
      SenseKey(lastResult_.data() + 1) == mmc::kSenseKeyUnitAttention &&
      (againAfterNewDisc || LastFailure().kind != DriveFailure::FAILURE_DISC_CHANGED))
    lastResult_ = SendCDB(handle, cdb, cdbLength, SCSI_IOCTL_DATA_IN, buffer, transferLength);
  return lastResult_[0] == 1;
}

DriveFailure cdSPTI::LastFailure() const {
  if (lastResult_[0] == 1) return {};
  if (lastError_ != 0) return mdlDriveFailure::OfError(lastError_, kTimeoutSeconds);
  return mdlDriveFailure::OfSense(lastResult_.data() + 1);
}

int32_t cdSPTI::GetTOC(cTOCRef& refTOC) {
  // Send indexes devices_ with selected_ unchecked, so this test has to come before any command.
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  return TOCByCommand(Sender(), refTOC);
}

int32_t cdSPTI::ReadSectorsRAW(int32_t LBA, int32_t sectors, void* ptr) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  // A new disc is news to a read: the blocks asked for would be another disc's.
  auto read = [this](const uint8_t* cdb, uint8_t length, void* buffer, uint32_t transfer) {
    return Send(cdb, length, buffer, transfer, false);
  };
  return ReadCDByCommand(read, LBA, sectors, ptr);
}

bool cdSPTI::IsDiscPresent() {
  if (selected_ < 0 || selected_ >= deviceCount_) return false;
  return UnitReadyByCommand(Sender());
}

int32_t cdSPTI::StartStop(uint8_t loadEject) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  return StartStopByCommand(Sender(), loadEject);
}

int32_t cdSPTI::ReadCDText(cCDText& text) {
  // Emptied first, so each early return below leaves no text of an earlier disc behind.
  text = {};
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  auto request = [&](uint8_t* reply, uint16_t allocation) {
    const auto cdb = mmc::ReadTocBlock(false, mmc::kTocFormatCdText, 0, allocation);
    return Send(cdb.data(), cdb.size(), reply, allocation);
  };
  uint8_t header[kCdTextHeaderBytes] = {};
  if (!request(header, sizeof(header)))
    return SenseKey(lastResult_.data() + 1) == mmc::kSenseKeyIllegalRequest ? CDACCESS_OK
                                                                            : CDACCESS_FAILED;
  // The length counts the bytes after its own two; the allocation field holds 16 bits.
  size_t total = std::min<size_t>(size_t(header[0] << 8 | header[1]) + 2, 0xFFFF);
  // A length field of 2 gives a total of 4, a header without packs, which counts as success with
  // empty text. A field of 0x0122 gives 290 + 2 = 292: the header and 16 packs of 18 bytes.
  if (total <= kCdTextHeaderBytes) return CDACCESS_OK;
  std::vector<uint8_t> reply(total, 0);
  // This reply starts with the header again, so the buffer is sized for header and packs together.
  if (!request(reply.data(), uint16_t(total))) return CDACCESS_FAILED;
  text = cCDText::FromReply(reply.data(), reply.size());
  return CDACCESS_OK;
}

bool cdSPTI::ReadSubChannel(uint8_t format, uint8_t track, uint8_t* reply, uint8_t size) {
  const auto cdb = mmc::ReadSubChannelBlock(format, track, size);
  // The same size is the allocation length in the command block and the transfer length, so the
  // two cannot disagree.
  return Send(cdb.data(), cdb.size(), reply, size);
}

int32_t cdSPTI::ReadMCN(std::string& mcn) {
  mcn.clear();
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  uint8_t reply[kSubChannelReplyBytes] = {};
  // The catalogue number belongs to the whole disc, so the track is given as 0.
  if (!ReadSubChannel(mmc::kSubChannelCatalog, 0, reply, sizeof(reply))) return CDACCESS_FAILED;
  mcn = CatalogFromReply(reply, sizeof(reply));
  return CDACCESS_OK;
}

int32_t cdSPTI::ReadISRC(uint8_t track, std::string& isrc) {
  isrc.clear();
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  uint8_t reply[kSubChannelReplyBytes] = {};
  if (!ReadSubChannel(mmc::kSubChannelIsrc, track, reply, sizeof(reply))) return CDACCESS_FAILED;
  isrc = IsrcFromReply(reply, sizeof(reply));
  return CDACCESS_OK;
}

int32_t cdSPTI::ReadSubQ(int32_t LBA, SubQ& q) {
  if (selected_ < 0 || selected_ >= deviceCount_) return CDACCESS_NO_DRIVE;
  // The block's main data comes first and is dropped; the Q bytes start at offset kCdSectorBytes.
  uint8_t sector[kCdSectorBytes + mmc::kFormattedQBytes] = {};
  const auto cdb =
      mmc::ReadCdBlock(uint32_t(LBA), 1, mmc::kReadCdWholeSector, mmc::kReadCdFormattedQ);
  if (!Send(cdb.data(), cdb.size(), sector, sizeof(sector))) return CDACCESS_READ_FAILED;
  // If ReadFormattedQ returns false the command itself has succeeded, so LastFailure then reports
  // no failure despite this code.
  return ReadFormattedQ(sector + kCdSectorBytes, mmc::kFormattedQBytes, q) ? CDACCESS_OK
                                                                           : CDACCESS_READ_FAILED;
}

int32_t cdSPTI::OpenCD() {
  return StartStop(mmc::kEject);
}
int32_t cdSPTI::CloseCD() {
  return StartStop(mmc::kLoad);
}

}  // namespace corvane
