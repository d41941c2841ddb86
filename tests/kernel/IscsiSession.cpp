/*
 * Talks to one initiator over one socket: Serve() reads a unit, picks a handler by opcode and
 * passes on its result, where false ends the connection. Login() gathers and negotiates text until
 * the full feature stage; before that, other units end the connection. A SCSI command runs to its
 * end within one Serve() call: ReceiveData() fetches what the initiator sends, Execute() runs the
 * command, SendDataIn() returns data and Command() sends the status. Handlers share statSN_ and
 * expCmdSN_; one that counts its request calls Advance() before Stamp(), so that the reply already
 * acknowledges it.
 */
#include "IscsiSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Mmc.h"

namespace corvane {

namespace iscsi {
namespace {

using Answer = platform::VirtualDrive::Answer;

// Stamp() offers this many command numbers and Serve() drops what lies beyond them, so both must
// use the same value.
constexpr uint32_t kCommandWindow = 32;
// Room the drive may fill beyond what the initiator expects: the excess is reported as an
// overflow, as a real target does, rather than refused.
constexpr uint32_t kLeastBuffer = 4 << 20;

// Login stages.
constexpr uint8_t kOperational = 1;
constexpr uint8_t kFullFeature = 3;

// Login status class and detail.
constexpr uint16_t kInitiatorError = 0x0200;
constexpr uint16_t kAuthenticationFailed = 0x0201;
constexpr uint16_t kTargetNotFound = 0x0203;
constexpr uint16_t kMissingParameter = 0x0207;

// Reject reasons.
constexpr uint8_t kProtocolError = 0x04;
constexpr uint8_t kNotSupported = 0x05;

// Task management functions and responses.
constexpr uint8_t kTaskReassign = 8;
constexpr uint8_t kFunctionComplete = 0;
constexpr uint8_t kReassignNotSupported = 4;

// The length of a command block, from its opcode's group.
size_t CdbLength(uint8_t opcode) {
  // The top three bits are the group: READ(10), 0x28, gives 1 and so 10 bytes; READ(12), 0xA8,
  // gives 5 and so 12. The 16 for groups 3, 6 and 7 is the whole command field of the header.
  constexpr size_t kByGroup[] = {6, 10, 10, 16, 16, 12, 16, 16};
  return kByGroup[opcode >> 5];
}

Answer Check(mmc::SenseCode sense) {
  Answer a;
  a.status = mmc::kStatusCheckCondition;
  a.sense = sense;
  return a;
}

bool LunZero(const IscsiPdu& pdu) {
  return std::all_of(pdu.bhs.begin() + 8, pdu.bhs.begin() + 16, [](uint8_t b) { return !b; });
}

IscsiPdu Reply(uint8_t opcode, const IscsiPdu& request) {
  IscsiPdu r(opcode);
  // Final bit. Units whose byte 1 means something else either overwrite it, as SendDataIn() does,
  // or are built without this helper, as login responses are. Sequence numbers are left to
  // Stamp().
  r.bhs[1] = 0x80;
  std::copy(request.bhs.begin() + 8, request.bhs.begin() + 16, r.bhs.begin() + 8);
  r.Put32(16, request.Tag());
  return r;
}

}  // namespace

IscsiSession::IscsiSession(int fd, DiscChanger& changer, std::string targetName, std::string portal)
    : fd_(fd), changer_(changer), targetName_(std::move(targetName)), portal_(std::move(portal)) {}

IscsiSession::~IscsiSession() {
  ::close(fd_);
}

// Returns false in every case, so that a handler can log the reason and end the connection in one
// statement.
bool IscsiSession::Fail(const std::string& why) {
  std::fprintf(stderr, "iscsi target: connection ended: %s\n", why.c_str());
  return false;
}

bool IscsiSession::Serve() {
  std::string why;
  auto pdu = IscsiPdu::Read(fd_, IscsiNegotiation::kReceiveLength, &why);
  if (!pdu) return Fail(why);
  if (!fullFeature_ && pdu->Opcode() != kLoginRequest) return Fail("a unit before login");
  // A numbered command outside the window we offered is dropped unanswered: the
  // initiator's numbering went wrong, and the command must not run out of turn.
  bool numbered = pdu->Opcode() != kDataOut && pdu->Opcode() != kLoginRequest;
  // The unsigned difference keeps the test right when the numbers wrap: with 0xFFFFFFFE expected,
  // command 1 is 3 ahead and passes, while 0xFFFFFFFD is 0xFFFFFFFF ahead and is dropped. Data-Out
  // has no command number, and immediate commands use none up.
  if (fullFeature_ && numbered && !pdu->Immediate() &&
      uint32_t(pdu->Get32(24) - expCmdSN_) >= kCommandWindow) {
    std::fprintf(stderr, "iscsi target: command %u outside the window from %u, dropped\n",
                 pdu->Get32(24), expCmdSN_);
    return true;
  }
  switch (pdu->Opcode()) {
    case kLoginRequest:
      return Login(*pdu);
    case kScsiCommand:
      // A discovery session names no target at login, so it has no logical unit to send commands
      // to.
      if (discovery_) return Reject(*pdu, kProtocolError);
      return Command(*pdu);
    case kNopOut:
      return Nop(*pdu);
    case kTextRequest:
      return Text(*pdu);
    case kTaskRequest:
      return Task(*pdu);
    case kLogoutRequest:
      return Logout(*pdu);
    case kDataOut:  // only ever asked for by an R2T, inside a command
      return Reject(*pdu, kProtocolError);
    default:
      return Reject(*pdu, kNotSupported);
  }
}

void IscsiSession::Advance(const IscsiPdu& request) {
  // An immediate request carries the current number without using it up, so it must not move the
  // count.
  if (!request.Immediate() && request.Get32(24) == expCmdSN_) ++expCmdSN_;
}

void IscsiSession::Stamp(IscsiPdu& response, bool status) {
  // The number goes in before it is advanced, so a unit without status shows the StatSN that the
  // next status will take. The last field is the highest command number allowed: with 10 expected
  // it is 41, which makes 32 numbers.
  response.Put32(24, statSN_);
  if (status) ++statSN_;
  response.Put32(28, expCmdSN_);
  response.Put32(32, expCmdSN_ + kCommandWindow - 1);
}

// --- login -------------------------------------------------------------------------------

bool IscsiSession::LoginFailed(const IscsiPdu& request, uint16_t status, const std::string& why) {
  // Built by hand because the 0x80 that Reply() sets would mean a stage transition here. Status
  // 0x0203 goes out as class 2, detail 3. The write's result does not matter, as the connection
  // ends either way.
  IscsiPdu r(kLoginResponse);
  std::copy(request.bhs.begin() + 8, request.bhs.begin() + 16, r.bhs.begin() + 8);
  r.Put32(16, request.Tag());
  Stamp(r, true);
  r.bhs[36] = uint8_t(status >> 8);
  r.bhs[37] = uint8_t(status);
  r.Write(fd_);
  return Fail("login refused: " + why);
}

bool IscsiSession::Login(const IscsiPdu& request) {
  if (fullFeature_) return Reject(request, kProtocolError);
  uint8_t flags = request.Flags();
  bool transit = flags & 0x80, more = flags & 0x40;
  uint8_t current = (flags >> 2) & 3, next = flags & 3;
  // The initiator chooses both starting numbers. Login requests do not pass through Advance(), so
  // the first numbered command after login is expected with the number given here.
  if (!started_) {
    started_ = true;
    statSN_ = request.Get32(28);
    expCmdSN_ = request.Get32(24);
  }
  // A key may be split between two requests, so nothing is parsed until a request comes without
  // the continue bit. The limit keeps an initiator that never stops from growing the buffer
  // forever.
  loginText_.insert(loginText_.end(), request.data.begin(), request.data.end());
  if (loginText_.size() > 64 * 1024) return LoginFailed(request, kInitiatorError, "text too long");

  IscsiPdu r(kLoginResponse);
  std::copy(request.bhs.begin() + 8, request.bhs.begin() + 16, r.bhs.begin() + 8);
  r.Put32(16, request.Tag());
  if (more) {  // the text goes on in the next request: an empty answer asks for it
    r.bhs[1] = uint8_t(current << 2);
    Stamp(r, true);
    return r.Write(fd_);
  }
  TextKeys offered = ParseKeys(loginText_);
  loginText_.clear();
  // Has to be read before Answer(), after which the name is known; it marks the first complete
  // login text.
  bool first = negotiation_.Value("InitiatorName").empty();
  TextKeys answer = negotiation_.Answer(offered);
  if (negotiation_.Value("InitiatorName").empty())
    return LoginFailed(request, kMissingParameter, "no InitiatorName");
  if (negotiation_.Value("AuthMethod") == "Reject" ||
      std::any_of(answer.begin(), answer.end(),
                  [](const auto& k) { return k.first == "AuthMethod" && k.second == "Reject"; }))
    return LoginFailed(request, kAuthenticationFailed, "no authentication method we share");
  discovery_ = negotiation_.Value("SessionType") == "Discovery";
  // A discovery session may log in without a target name; a normal one must give exactly ours.
  if (!discovery_ && negotiation_.Value("TargetName") != targetName_)
    return LoginFailed(request, kTargetNotFound,
                       "no target \"" + negotiation_.Value("TargetName") + "\"");
  // Sent once per login. The tag matches the ",1" that Text() puts behind the portal address.
  if (first && !discovery_) answer.emplace_back("TargetPortalGroupTag", "1");
  // An initiator may go to full feature without passing through the operational stage, and must
  // still get our declarations.
  if (current == kOperational || (transit && next == kFullFeature))
    for (auto& key : negotiation_.Declarations()) answer.push_back(key);

  // A transition is granted whenever it is asked for: from stage 1 to 3 the byte is 0x80 | 0x04 |
  // 0x03 = 0x87. Without one, the next stage field stays 0.
  r.bhs[1] = uint8_t((transit ? 0x80 : 0) | current << 2 | (transit ? next : 0));
  if (transit && next == kFullFeature) {
    r.bhs[14] = 0;
    r.bhs[15] = 1;  // the session's handle
    fullFeature_ = true;
  }
  r.data = FormatKeys(answer);
  Stamp(r, true);
  return r.Write(fd_);
}

// --- SCSI commands -----------------------------------------------------------------------

bool IscsiSession::ReceiveData(const IscsiPdu& command, uint32_t expected,
                               std::vector<uint8_t>& data) {
  data = command.data;  // immediate data
  if (data.size() > expected) return Fail("more immediate data than the command carries");
  // The lower bound also keeps the loop going forward: a burst of 0 would ask for nothing, again
  // and again.
  uint32_t burst = std::max<uint32_t>(negotiation_.Number("MaxBurstLength"), 512);
  uint32_t r2tSN = 0;
  while (data.size() < expected) {
    // One R2T asks for one burst at most. With 100000 bytes expected, no immediate data and a
    // burst of 65536, the first asks for 65536 and the second for 34464.
    uint32_t want = std::min<uint32_t>(expected - uint32_t(data.size()), burst);
    // A fresh tag for each R2T, which its Data-Out units must repeat, so that data for an earlier
    // request is not taken for this one.
    uint32_t tag = ++transferTag_;
    IscsiPdu r2t = Reply(kReadyToTransfer, command);
    r2t.Put32(20, tag);
    Stamp(r2t, false);
    r2t.Put32(36, r2tSN++);
    r2t.Put32(40, uint32_t(data.size()));
    r2t.Put32(44, want);
    if (!r2t.Write(fd_)) return Fail("connection broke");
    uint32_t got = 0;
    while (got < want) {
      std::string why;
      auto pdu = IscsiPdu::Read(fd_, IscsiNegotiation::kReceiveLength, &why);
      if (!pdu) return Fail(why);
      // The initiator may ping in the middle of a transfer; the ping is answered here and the wait
      // goes on.
      if (pdu->Opcode() == kNopOut) {
        if (!Nop(*pdu)) return false;
        continue;
      }
      // Data is only appended, so each unit must start exactly where the buffer ends and stay
      // within what this R2T asked for.
      if (pdu->Opcode() != kDataOut || pdu->Tag() != command.Tag() || pdu->Get32(20) != tag ||
          pdu->Get32(40) != data.size() || got + pdu->data.size() > want)
        return Fail("Data-Out out of step with its R2T");
      data.insert(data.end(), pdu->data.begin(), pdu->data.end());
      got += uint32_t(pdu->data.size());
      if ((pdu->Flags() & 0x80) && got < want) return Fail("Data-Out ended early");
    }
  }
  return true;
}

Answer IscsiSession::Execute(const IscsiPdu& command, bool write, std::vector<uint8_t>& data,
                             uint32_t expected) {
  // The command block lies in bytes 32 to 47 of the header. REPORT LUNS and commands for other
  // units are answered here and reach neither the drive nor the changer's record.
  const uint8_t* cdb = command.bhs.data() + 32;
  Answer answer;
  if (cdb[0] == mmc::kReportLuns) {
    // One logical unit, number 0.
    uint8_t list[16] = {0, 0, 0, 8};
    // The reply is an 8-byte header, whose list length is 8, and one 8-byte entry of zeros for LUN
    // 0: 16 bytes together.
    uint32_t allocation = uint32_t(cdb[6]) << 24 | uint32_t(cdb[7]) << 16 | cdb[8] << 8 | cdb[9];
    if (allocation < 16) return Check(mmc::kInvalidFieldInCdb);
    data.assign(list, list + sizeof list);
    answer.transferred = sizeof list;
    return answer;
  }
  if (!LunZero(command)) {
    // INQUIRY has to succeed even for a missing unit, since that is how an initiator learns that
    // nothing is there.
    if (cdb[0] != mmc::kInquiry) return Check(mmc::kLunNotSupported);
    // No logical unit here: qualifier 3, no device type.
    data.assign(36, 0);
    data[0] = 0x7F;
    answer.transferred = uint32_t(std::min<size_t>(cdb[4], data.size()));
    return answer;
  }
  using Direction = platform::VirtualDrive::Direction;
  // With the write flag the buffer holds what the initiator sent; a command that sends data
  // back all the same (a READ marked as a write) fills it, and none of it goes out.
  if (!write) data.assign(std::max(expected, kLeastBuffer), 0);
  answer = changer_.Drive().Execute(cdb, 16, write ? Direction::Unspecified : Direction::In,
                                    data.data(), uint32_t(data.size()));
  // Turned into a sense code before Record(), so that the changer records the same outcome the
  // initiator gets.
  if (answer.refused) answer = Check(mmc::kInvalidFieldInCdb);
  changer_.Record(cdb, CdbLength(cdb[0]), answer);
  return answer;
}

bool IscsiSession::SendDataIn(const IscsiPdu& command, const uint8_t* data, uint32_t bytes,
                              uint32_t* units) {
  uint32_t segment = std::max<uint32_t>(negotiation_.Number("MaxRecvDataSegmentLength"), 512);
  uint32_t burst = std::max<uint32_t>(negotiation_.Number("MaxBurstLength"), 512);
  uint32_t dataSN = 0;
  for (uint32_t offset = 0; offset < bytes;) {
    // A sequence ends at each burst's end; a unit never crosses one.
    uint32_t burstEnd = std::min(bytes, (offset / burst + 1) * burst);
    // With 1500 bytes, a burst of 1024 and a segment of 512, the units hold 512, 512 and 476
    // bytes; the second and third end a burst and carry the final bit, and *units becomes 3.
    uint32_t n = std::min(segment, burstEnd - offset);
    IscsiPdu in = Reply(kDataIn, command);
    in.bhs[1] = offset + n == burstEnd ? 0x80 : 0x00;
    in.Put32(20, kReservedTag);
    Stamp(in, false);
    in.Put32(24, 0);  // StatSN goes with status only
    in.Put32(36, dataSN++);
    in.Put32(40, offset);
    in.data.assign(data + offset, data + offset + n);
    if (!in.Write(fd_)) return Fail("connection broke");
    offset += n;
  }
  *units = dataSN;
  return true;
}

bool IscsiSession::Command(const IscsiPdu& request) {
  // Counted before any data moves, so that the R2T and Data-In units already acknowledge the
  // command.
  Advance(request);
  bool read = request.Flags() & 0x40, write = request.Flags() & 0x20;
  uint32_t expected = request.Get32(20);
  std::vector<uint8_t> data;
  if (write && !ReceiveData(request, expected, data)) return false;
  Answer answer = Execute(request, write, data, expected);

  uint32_t units = 0;
  if (!write) {
    // Never more than the initiator made room for; without the read flag nothing goes out.
    uint32_t sent = std::min(answer.transferred, read ? expected : 0u);
    if (sent && !SendDataIn(request, data.data(), sent, &units)) return false;
  }
  IscsiPdu r = Reply(kScsiResponse, request);
  // These bytes hold the LUN in other units but are reserved in this one.
  std::fill(r.bhs.begin() + 8, r.bhs.begin() + 16, 0);
  uint32_t done = write ? uint32_t(data.size()) : answer.transferred;
  // With 2048 expected, a transfer of 36 is an underflow of 2012; one of 4096 sends 2048 and
  // reports an overflow of 2048.
  if (done < expected) {
    r.bhs[1] |= 0x02;  // underflow
    r.Put32(44, expected - done);
  } else if (done > expected) {
    r.bhs[1] |= 0x04;  // overflow
    r.Put32(44, done - expected);
  }
  r.bhs[2] = 0;  // completed at the target
  r.bhs[3] = answer.status;
  Stamp(r, true);
  // The count of Data-In units lets the initiator notice a missing one; it is 0 when the write
  // flag is set.
  r.Put32(36, units);  // ExpDataSN
  if (answer.status == mmc::kStatusCheckCondition) {
    auto sense = platform::VirtualDrive::SenseData(answer);
    // The sense data follows a two-byte big-endian length; the high byte is fixed at 0, which
    // holds up to 255 bytes.
    r.data = {0, uint8_t(sense.size())};
    r.data.insert(r.data.end(), sense.begin(), sense.end());
  }
  return r.Write(fd_);
}

// --- the rest ----------------------------------------------------------------------------

bool IscsiSession::Nop(const IscsiPdu& request) {
  Advance(request);
  if (request.Tag() == kReservedTag) return true;  // an answer to a ping of ours
  IscsiPdu r = Reply(kNopIn, request);
  // The reserved tag tells the initiator that this NOP-In wants no answer.
  r.Put32(20, kReservedTag);
  r.data = request.data;
  Stamp(r, true);
  return r.Write(fd_);
}

bool IscsiSession::Text(const IscsiPdu& request) {
  Advance(request);
  TextKeys answer;
  for (const auto& [key, value] : ParseKeys(request.data)) {
    // An empty value asks for the target of the session itself; as there is one target, all three
    // forms get the same answer.
    if (key == "SendTargets" && (value == "All" || value == targetName_ || value.empty())) {
      answer.emplace_back("TargetName", targetName_);
      answer.emplace_back("TargetAddress", portal_ + ",1");
    } else {
      answer.emplace_back(key, "NotUnderstood");
    }
  }
  IscsiPdu r = Reply(kTextResponse, request);
  r.Put32(20, kReservedTag);
  r.data = FormatKeys(answer);
  Stamp(r, true);
  return r.Write(fd_);
}

bool IscsiSession::Task(const IscsiPdu& request) {
  Advance(request);
  // Commands run to their end as they come: no task is ever left to abort or reset.
  uint8_t function = request.Flags() & 0x7F;
  IscsiPdu r = Reply(kTaskResponse, request);
  std::fill(r.bhs.begin() + 8, r.bhs.begin() + 16, 0);
  r.bhs[2] = function == kTaskReassign ? kReassignNotSupported : kFunctionComplete;
  Stamp(r, true);
  return r.Write(fd_);
}

bool IscsiSession::Logout(const IscsiPdu& request) {
  Advance(request);
  IscsiPdu r = Reply(kLogoutResponse, request);
  std::fill(r.bhs.begin() + 8, r.bhs.begin() + 16, 0);
  Stamp(r, true);
  // The answer must go out before false is returned, since the owner then destroys the session and
  // closes the socket.
  r.Write(fd_);
  std::fprintf(stderr, "iscsi target: logged out\n");
  return false;
}

bool IscsiSession::Reject(const IscsiPdu& request, uint8_t reason) {
  IscsiPdu r(kReject);
  r.bhs[1] = 0x80;
  r.bhs[2] = reason;
  r.Put32(16, kReservedTag);
  Stamp(r, true);
  // The refused unit's header goes back as data, because the tag field is reserved here and cannot
  // say which unit was meant.
  r.data.assign(request.bhs.begin(), request.bhs.end());
  if (!r.Write(fd_)) return false;
  // Out of step with the initiator after a protocol error: the connection cannot go on.
  return reason != kProtocolError || Fail("protocol error");
}

}  // namespace iscsi

}  // namespace corvane
