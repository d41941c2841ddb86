// The virtual drive's answers to command blocks, byte by byte, through the pass-through
// request of the device layer.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/PatternDisc.h"
#include "fixtures/ScsiCommand.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using testutil::SendCommand;

namespace {

// Fixed-format sense data as a drive sends it for a current error.
Bytes Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
  // The additional length of 10 counts the bytes after the first 8, which makes 18 in all. Tests
  // that ask for more or less sense resize or cut this before they compare.
  return {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
}

// The caller must keep n within the size of bytes, as the iterator is not checked.
Bytes Head(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + long(n));
}

// The block address goes in big-endian as its two's complement, so -1 is sent as FF FF FF FF and
// 450 as 00 00 01 C2. The type sits in bits 2 to 4 of byte 1, where 0 accepts any sector type.
// Flags of 0xF8 ask for the whole 2352-byte sector, 0x10 for the user data alone.
Bytes ReadCd(uint8_t type, int32_t lba, uint32_t count, uint8_t flags, uint8_t sub = 0) {
  uint32_t a = uint32_t(lba);
  return {0xBE,
          uint8_t(type << 2),
          uint8_t(a >> 24),
          uint8_t(a >> 16),
          uint8_t(a >> 8),
          uint8_t(a),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          flags,
          sub,
          0};
}

// The track is the first one to describe, and the allocation length caps the reply. The 804 used
// below, sent as 03 24, has room for the 4-byte header and 100 descriptors of 8 bytes.
Bytes ReadToc(bool msf, uint8_t track, uint16_t allocation) {
  return {
      0x43, uint8_t(msf ? 2 : 0), 0, 0, 0, 0, track, uint8_t(allocation >> 8), uint8_t(allocation),
      0};
}

// The handle is opened by the disc's letter, so disc must be declared first; it is then also
// destroyed last, after the handle. GoogleTest builds a new fixture for each test, so a tray left
// open or locked does not reach the next one.
struct VirtualDrive : ::testing::Test {
  testutil::PatternDisc disc;
  testutil::DriveHandleFor handle{disc.Letter()};

  // The default sense length of 32 is more than the 18 bytes a drive sends, which lets tests see
  // what happens to the rest. Bytes of the data buffer that the drive does not write read back as
  // 0xEE.
  testutil::ScsiCommandResult Send(const Bytes& cdb, uint32_t length = 0, uint8_t sense = 32) {
    return SendCommand(handle.Get(), cdb, length, sense);
  }
};

TEST_F(VirtualDrive, InquiryNamesTheDriveInPaddedFields) {
  // The buffer of 100 bytes is larger than the 76 the command allows, so the test can tell which
  // of the two limits the reply.
  auto r = Send({0x12, 0, 0, 0, 76, 0}, 100);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.transferred, 76u);
  // The fifth byte counts what follows it: 5 + 91 = 96 bytes for the full reply. It stays 91 when
  // the allocation length cuts the reply to 76 or to 5.
  Bytes expected = {0x05, 0x80, 0x05, 0x02, 91, 0, 0, 0};
  for (const char* field : {"CORVANE ", "VIRTUAL CD-ROM  ", "1.0 "})
    expected.insert(expected.end(), field, field + std::strlen(field));
  expected.resize(76, 0);
  expected.resize(100, 0xEE);  // nothing past the allocation length
  EXPECT_EQ(r.data, expected);
  EXPECT_EQ(r.sense, Bytes(32, 0));  // a GOOD answer clears the sense area

  auto shortOne = Send({0x12, 0, 0, 0, 5, 0}, 8);
  EXPECT_EQ(shortOne.transferred, 5u);
  EXPECT_EQ(shortOne.data, (Bytes{0x05, 0x80, 0x05, 0x02, 91, 0xEE, 0xEE, 0xEE}));

  // The pages hosts read to tell drives apart; no others.
  auto pages = Send({0x12, 1, 0x00, 0, 76, 0}, 76);
  EXPECT_EQ(Head(pages.data, pages.transferred), (Bytes{0x05, 0x00, 0, 3, 0x00, 0x80, 0x83}));
  auto serial = Send({0x12, 1, 0x80, 0, 76, 0}, 76);
  ASSERT_EQ(serial.status, 0);
  // The fourth byte of a vital product data page is the length after its 4-byte header, so it must
  // agree with the count transferred.
  EXPECT_EQ(Head(serial.data, 4), (Bytes{0x05, 0x80, 0, uint8_t(serial.transferred - 4)}));
  EXPECT_EQ(std::string(serial.data.begin() + 4, serial.data.begin() + 6), "CV");
  auto limits = Send({0x12, 1, 0xB0, 0, 76, 0}, 76);
  EXPECT_EQ(limits.status, 2);
  EXPECT_EQ(Head(limits.sense, 18), Sense(5, 0x24, 0));
}

// The table of contents of the pattern disc, by hand: tracks at 0 (data), 450, 825, 1150,
// lead-out at 1251; in MSF form 00:02:00, 00:08:00, 00:13:00, 00:17:25 and 00:18:51.
const Bytes kTocLba = {0x00, 0x2A, 1,    4,                          //
                       0,    0x14, 1,    0, 0x00, 0x00, 0x00, 0x00,  //
                       0,    0x10, 2,    0, 0x00, 0x00, 0x01, 0xC2,  //
                       0,    0x10, 3,    0, 0x00, 0x00, 0x03, 0x39,  //
                       0,    0x10, 4,    0, 0x00, 0x00, 0x04, 0x7E,  //
                       0,    0x10, 0xAA, 0, 0x00, 0x00, 0x04, 0xE3};
// An MSF address is the block plus 150, split at 75 frames a second: 1150 + 150 = 1300 = 17 * 75 +
// 25, hence 17:25. The length 0x2A is 42, the 44 bytes of header and five descriptors less the
// length field's own 2. A control nibble of 4 marks the data track, 0 the audio ones.
const Bytes kTocMsf = {0x00, 0x2A, 1,    4,                //
                       0,    0x14, 1,    0, 0, 0, 2,  0,   //
                       0,    0x10, 2,    0, 0, 0, 8,  0,   //
                       0,    0x10, 3,    0, 0, 0, 13, 0,   //
                       0,    0x10, 4,    0, 0, 0, 17, 25,  //
                       0,    0x10, 0xAA, 0, 0, 0, 18, 51};

TEST_F(VirtualDrive, ReadTocInBothAddressForms) {
  for (bool msf : {false, true}) {
    SCOPED_TRACE(msf ? "MSF" : "LBA");
    const Bytes& toc = msf ? kTocMsf : kTocLba;
    auto r = Send(ReadToc(msf, 0, 804), 804);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transferred, toc.size());
    EXPECT_EQ(Head(r.data, toc.size()), toc);
    // The first byte after the 44 of the reply is still the buffer's filler, though the allocation
    // length would have allowed more.
    EXPECT_EQ(r.data[toc.size()], 0xEE);
  }
}

TEST_F(VirtualDrive, ReadTocHonoursStartingTrackAndAllocationLength) {
  struct Row {
    uint8_t track;
    uint16_t allocation;
    Bytes expected;  // header then descriptors
  };
  // Builds the expected reply from rows of kTocLba, where 0 to 3 are the tracks and 4 is the
  // lead-out. The length is given by hand: three descriptors make 2 + 3 * 8 = 26, one makes 10.
  auto with = [](uint16_t length, std::initializer_list<int> descriptors) {
    Bytes b(4 + 8 * descriptors.size());
    b[0] = uint8_t(length >> 8);
    b[1] = uint8_t(length);
    b[2] = 1;
    b[3] = 4;
    auto to = b.begin() + 4;
    for (int d : descriptors) to = std::copy_n(kTocLba.begin() + 4 + 8 * d, 8, to);
    return b;
  };
  // A start at track 3 leaves tracks 3, 4 and the lead-out; 0xAA leaves the lead-out alone. The
  // rows for 12 and 2 bytes show that a short allocation length cuts the reply but not the length
  // it states, still 0x2A.
  for (const Row& row :
       {Row{3, 804, with(26, {2, 3, 4})}, Row{0xAA, 804, with(10, {4})},
        Row{1, 12, Head(kTocLba, 12)}, Row{0, 2, Bytes{0x00, 0x2A}}, Row{1, 0, Bytes{}}}) {
    SCOPED_TRACE(int(row.track));
    // An allocation length of 0 comes without a buffer.
    auto r = Send(ReadToc(false, row.track, row.allocation), row.allocation ? 804 : 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transferred, row.expected.size());
    EXPECT_EQ(Head(r.data, row.expected.size()), row.expected);
  }
  // The last track is 4, and 5 is not the lead-out's number 0xAA, so there is no track to start
  // from.
  auto beyond = Send(ReadToc(false, 5, 804), 804);
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(Head(beyond.sense, 18), Sense(5, 0x24, 0));
}

TEST_F(VirtualDrive, ReadCdGivesTheImageBytes) {
  struct Row {
    const char* what;
    int32_t lba, count;
  };
  // Most of these runs cross a seam in the image, where the source of the bytes changes in the
  // middle of one command. The run from 823, for instance, covers 823 and 824 before track 3 and
  // 825 and 826 within it. Block 1250 is the last before the lead-out at 1251.
  for (const Row& row :
       {Row{"data track", 0, 3}, Row{"into the PREGAP silence", 298, 4},
        Row{"out of the PREGAP", 449, 2}, Row{"INDEX 00 into track 3", 823, 4},
        Row{"from the BIN into the WAVE file", 1148, 4}, Row{"the short last sector", 1250, 1}}) {
    SCOPED_TRACE(row.what);
    auto r = Send(ReadCd(0, row.lba, uint32_t(row.count), 0xF8), uint32_t(row.count) * 2352);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transferred, uint32_t(row.count) * 2352);
    EXPECT_TRUE(r.data == disc.Blocks(row.lba, row.count));
  }
}

TEST_F(VirtualDrive, ReadCdReturnsTheFieldsAsked) {
  // Mode 1 user data alone, then header and user data, from the data track.
  auto user = Send(ReadCd(2, 5, 2, 0x10), 4096);
  ASSERT_EQ(user.status, 0);
  Bytes expected;
  for (int32_t lba : {5, 6}) {
    Bytes b = disc.Block(lba);
    // A Mode 1 sector opens with 12 bytes of sync and 4 of header, so its 2048 bytes of user data
    // are 16 to 2063. Two sectors fill the 4096 bytes asked for.
    expected.insert(expected.end(), b.begin() + 16, b.begin() + 2064);
  }
  EXPECT_TRUE(user.data == expected);
  auto header = Send(ReadCd(0, 7, 1, 0x30), 2052);
  Bytes b = disc.Block(7);
  // With the header the slice starts at 12, after the sync: 4 + 2048 = 2052 bytes.
  EXPECT_TRUE(header.data == Bytes(b.begin() + 12, b.begin() + 2064));
  // C2 error flags follow the sector: all clear.
  auto c2 = Send(ReadCd(1, 500, 1, 0xFA), 2352 + 294);
  ASSERT_EQ(c2.status, 0);
  Bytes audio = disc.Block(500);
  // C2 flags are one bit for each byte of the sector, 2352 / 8 = 294 bytes; the resize appends
  // them as zeros.
  audio.resize(2352 + 294, 0);
  EXPECT_TRUE(c2.data == audio);
}

TEST_F(VirtualDrive, BadCommandsGetCheckConditionWithTheirSense) {
  struct Row {
    const char* what;
    Bytes cdb;
    Bytes sense;
  };
  // Some rows fail on a detail of the block. The run of 2 from 1250 starts on a valid block but
  // ends past the disc. READ(10) names block 0x01C2, which is 450, the start of audio track 2. In
  // 0xEA the top two bits ask for saved values of page 0x2A. The event status request leaves the
  // polled bit of byte 1 clear. The last row gives 6 bytes of a command that takes 12.
  const Row rows[] = {
      {"a block beyond the lead-out", ReadCd(0, 1251, 1, 0xF8), Sense(5, 0x21, 0)},
      {"a run through the lead-out", ReadCd(0, 1250, 2, 0xF8), Sense(5, 0x21, 0)},
      {"a negative block", ReadCd(0, -1, 1, 0xF8), Sense(5, 0x21, 0)},
      {"CD-DA asked of the data track", ReadCd(1, 10, 1, 0xF8), Sense(5, 0x64, 0)},
      {"Mode 1 asked of an audio track", ReadCd(2, 449, 2, 0xF8), Sense(5, 0x64, 0)},
      {"Mode 2 on a disc without any", ReadCd(3, 10, 1, 0xF8), Sense(5, 0x64, 0)},
      {"sub-channel data", ReadCd(0, 10, 1, 0xF8, 1), Sense(5, 0x24, 0)},
      {"an unknown opcode", {0xFF, 0, 0, 0, 0, 0}, Sense(5, 0x20, 0)},
      {"READ TOC of the PMA", {0x43, 0, 3, 0, 0, 0, 0, 3, 0x24, 0}, Sense(5, 0x24, 0)},
      {"READ(10) of an audio block", {0x28, 0, 0, 0, 0x01, 0xC2, 0, 0, 1, 0}, Sense(5, 0x64, 0)},
      {"MODE SENSE of saved values", {0x5A, 0, 0xEA, 0, 0, 0, 0, 0, 64, 0}, Sense(5, 0x39, 0)},
      {"MODE SENSE of a page it lacks", {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 64, 0}, Sense(5, 0x24, 0)},
      {"asynchronous event status", {0x4A, 0, 0, 0, 0x10, 0, 0, 0, 8, 0}, Sense(5, 0x24, 0)},
      {"a command block too short", {0xBE, 0, 0, 0, 0, 0}, Sense(5, 0x24, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Room for two sectors is enough for the longest read among the rows, so the request itself is
    // valid and the refusal has to come from the drive.
    auto r = Send(row.cdb, 2 * 2352);
    ASSERT_TRUE(r.ok);  // the drive answered; its answer is the status
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.transferred, 0u);
    // The 18 bytes of sense are followed by zeros up to the 32 asked for, so the tail of the area
    // must be cleared, not left as it was.
    EXPECT_EQ(r.sense, [&] {
      Bytes s = row.sense;
      s.resize(32, 0);
      return s;
    }());
    EXPECT_EQ(r.data, Bytes(2 * 2352, 0xEE));
  }
}

TEST_F(VirtualDrive, SenseGoesOnlyAsFarAsTheSenseLength) {
  auto r = Send(ReadCd(0, 2000, 1, 0xF8), 2352, 14);
  EXPECT_EQ(r.status, 2);
  // At 14 bytes the sense still holds ASC and ASCQ, its last two.
  EXPECT_EQ(r.sense, Head(Sense(5, 0x21, 0), 14));
}

TEST_F(VirtualDrive, MalformedPassThroughRequestsFailAndTouchNothing) {
  struct Row {
    const char* what;
    // Spoils one thing in a request that is otherwise valid. Size serves as both the input and the
    // output length of the call.
    void (*spoil)(SCSI_PASS_THROUGH_DIRECT& sptd, uint32_t& size);
    uint32_t error;
  };
  // The sense area at size - 17 would end at size + 1, one byte past the output. Setting Cdb[8] to
  // 2 asks for 4704 bytes with a buffer of 2352; this row differs from the others in its error, as
  // the record is well formed and just the room is lacking.
  const Row rows[] = {
      {"input shorter than the record",
       [](SCSI_PASS_THROUGH_DIRECT&, uint32_t& size) {
         size = sizeof(SCSI_PASS_THROUGH_DIRECT) - 1;
       },
       ERROR_INVALID_PARAMETER},
      {"a record length of another layout",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.Length = 44; }, ERROR_INVALID_PARAMETER},
      {"a command block longer than 16 bytes",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.CdbLength = 17; }, ERROR_INVALID_PARAMETER},
      {"a sense area past the output",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t& size) { s.SenseInfoOffset = size - 17; },
       ERROR_INVALID_PARAMETER},
      {"a sense area inside the record",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.SenseInfoOffset = 8; },
       ERROR_INVALID_PARAMETER},
      {"a transfer length without a buffer",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.DataBuffer = nullptr; },
       ERROR_INVALID_PARAMETER},
      {"a data buffer too short for the sectors",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.Cdb[8] = 2; }, ERROR_INSUFFICIENT_BUFFER},
      {"data asked to flow out",
       [](SCSI_PASS_THROUGH_DIRECT& s, uint32_t&) { s.DataIn = SCSI_IOCTL_DATA_OUT; },
       ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes data(2352, 0xEE);
    // The sense bytes lie directly behind the record, which is why the offset below is the size of
    // the record.
    struct {
      SCSI_PASS_THROUGH_DIRECT sptd;
      uint8_t sense[18];
    } request{};
    request.sptd.Length = sizeof request.sptd;
    request.sptd.CdbLength = 12;
    request.sptd.SenseInfoLength = 18;
    request.sptd.SenseInfoOffset = sizeof request.sptd;
    request.sptd.DataIn = SCSI_IOCTL_DATA_IN;
    request.sptd.DataTransferLength = 2352;
    request.sptd.DataBuffer = data.data();
    Bytes cdb = ReadCd(0, 0, 1, 0xF8);
    std::memcpy(request.sptd.Cdb, cdb.data(), cdb.size());
    uint32_t size = sizeof request;
    // The change comes after the defaults are set, or they would overwrite it. Without it the
    // command is a plain read of block 0, which would succeed and replace the 0xEE bytes.
    row.spoil(request.sptd, size);
    uint32_t returned = 99;
    EXPECT_FALSE(DeviceIoControl(handle.Get(), IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, size,
                                 &request, size, &returned, nullptr));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(request.sptd.ScsiStatus, 0);
    EXPECT_EQ(data, Bytes(2352, 0xEE));
  }
}

TEST_F(VirtualDrive, StartStopUnitEjectsAndLoads) {
  // Byte 4 of START STOP UNIT holds the start bit, 1, and the load/eject bit, 2: 2 opens the tray,
  // 3 closes it and 1 just starts the disc.
  const Bytes tur = {0, 0, 0, 0, 0, 0}, eject = {0x1B, 0, 0, 0, 2, 0}, load = {0x1B, 0, 0, 0, 3, 0},
              spinUp = {0x1B, 0, 0, 0, 1, 0};
  struct Step {
    Bytes cdb;
    Bytes sense;  // empty: GOOD
  };
  // The steps share one drive, so their order matters. With the tray open, commands that need the
  // disc get 2/3A/02, not ready with the tray open. Loading leaves a unit attention, 6/28/00,
  // which the next TEST UNIT READY reports and clears. A load with the disc already in leaves
  // none, as the last step shows.
  const Step steps[] = {
      {tur, {}},
      {eject, {}},
      {tur, Sense(2, 0x3A, 2)},
      {ReadToc(false, 0, 804), Sense(2, 0x3A, 2)},
      {ReadCd(0, 0, 1, 0xF8), Sense(2, 0x3A, 2)},
      {{0x12, 0, 0, 0, 36, 0}, {}},  // INQUIRY needs no medium
      {spinUp, Sense(2, 0x3A, 2)},
      {eject, {}},  // already open
      {load, {}},
      {tur, Sense(6, 0x28, 0)},  // once
      {tur, {}},
      {load, {}},  // already in: no change
      {tur, {}},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    auto r = Send(step.cdb, 2352);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, step.sense.empty() ? 0 : 2);
    EXPECT_EQ(Head(r.sense, 18), step.sense.empty() ? Bytes(18, 0) : step.sense);
  }
}

// What an operating system's CD-ROM driver asks of a drive before and while it uses it,
// answered byte for byte as the pattern disc's drive must.
TEST_F(VirtualDrive, AnswersTheQuestionsOfACdRomDriver) {
  struct Row {
    const char* what;
    Bytes cdb;
    Bytes data;  // the whole reply
  };
  // Length fields leave out themselves and, in some replies, more. MODE SENSE(10) gives 30 - 2 =
  // 28, MODE SENSE(6) 16 - 1 = 15 and GET CONFIGURATION 16 - 4 = 12. The lead-in has seven entries
  // of 11 bytes, for A0, A1, A2 and the four tracks: 2 + 7 * 11 = 79. Track 3 starts at 0x0339,
  // 825, and has 0x0145, 325, blocks, so its last is 0x047D, 1149, just before track 4 at 1150. An
  // empty reply means a GOOD status without data.
  const Row rows[] = {
      {"MODE SENSE(10) of the capabilities page",
       {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 128, 0},
       {0,    28,   0,    0,    0,    0,    0,    0,    0x2A, 0x14, 0x00, 0x00, 0x01, 0x03, 0x29,
        0x03, 0x1B, 0x90, 0x01, 0x00, 0x08, 0x00, 0x1B, 0x90, 0,    0,    0,    0,    0,    0}},
      {"MODE SENSE(6) of what can be changed: nothing",
       {0x1A, 0, 0x41, 0, 64, 0},
       {15, 0, 0, 0, 0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"READ TOC of the session",
       {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0},
       {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}},
      {"READ TOC of the session, asked the older way",
       {0x43, 2, 0, 0, 0, 0, 0, 0, 12, 0x40},
       {0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 0}},
      {"READ TOC of the lead-in's entries",
       {0x43, 2, 2, 0, 0, 0, 0, 0, 255, 0},
       {0, 79, 1, 1, 1, 0x14, 0,    0xA0, 0,    0, 0, 0, 1, 0, 0,  1,  0x10, 0,    0xA1, 0, 0,
        0, 0,  4, 0, 0, 1,    0x10, 0,    0xA2, 0, 0, 0, 0, 0, 18, 51, 1,    0x14, 0,    1, 0,
        0, 0,  0, 0, 2, 0,    1,    0x10, 0,    2, 0, 0, 0, 0, 0,  8,  0,    1,    0x10, 0, 3,
        0, 0,  0, 0, 0, 13,   0,    1,    0x10, 0, 4, 0, 0, 0, 0,  0,  17,   25}},
      {"GET CONFIGURATION of the profile list",
       {0x46, 2, 0, 0, 0, 0, 0, 0, 64, 0},
       {0, 0, 0, 12, 0, 0, 0, 0x08, 0, 0, 0x03, 4, 0, 0x08, 1, 0}},
      {"GET CONFIGURATION of the current features",
       {0x46, 1, 0, 0x10, 0, 0, 0, 0, 255, 0},
       {0, 0, 0, 32,   0, 0, 0, 0x08, 0,    0x10, 0x01, 8, 0, 0, 0x08, 0, 0, 1,
        0, 0, 0, 0x1D, 1, 0, 0, 0x1E, 0x09, 4,    2,    0, 0, 0, 1,    0, 3, 0}},
      {"GET EVENT STATUS NOTIFICATION of the medium",
       {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0},
       {0, 6, 4, 0x10, 0, 0x02, 0, 0}},
      {"GET EVENT STATUS NOTIFICATION of a class it has not",
       {0x4A, 1, 0, 0, 0x04, 0, 0, 0, 8, 0},
       {0, 2, 0x80, 0x10}},
      {"READ DISC INFORMATION",
       {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0},
       {0,    32,   0x0E, 1,    1,    1,    4,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"READ TRACK INFORMATION of track 3",
       {0x52, 1, 0, 0, 0, 3, 0, 0, 36, 0},
       {0, 34, 3, 1, 0, 0, 0x0F, 0, 0, 0,    0x03, 0x39, 0,    0,    0, 0, 0, 0,
        0, 0,  0, 0, 0, 0, 0,    0, 1, 0x45, 0,    0,    0x04, 0x7D, 0, 0, 0, 0}},
      {"READ TRACK INFORMATION of the track of block 10",
       {0x52, 0, 0, 0, 0, 10, 0, 0, 12, 0},
       {0, 34, 1, 1, 0, 4, 0x01, 0, 0, 0, 0, 0}},
      {"REQUEST SENSE of a ready drive", {0x03, 0, 0, 0, 18, 0}, Sense(0, 0, 0)},
      {"SET CD SPEED", {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"PREVENT ALLOW MEDIUM REMOVAL, allowing", {0x1E, 0, 0, 0, 0, 0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = Send(row.cdb, 256);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0);
    // The head is cut at the count transferred, so a reply that is too long or too short fails as
    // well as one with wrong bytes.
    EXPECT_EQ(Head(r.data, r.transferred), row.data);
  }
}

TEST_F(VirtualDrive, ReadTenGivesTheUserDataOfDataBlocks) {
  // Bytes 2 to 5 hold the first block, 7, and bytes 7 and 8 the count, 2. The command has no field
  // flags; it returns 2048 bytes a block.
  auto r = Send({0x28, 0, 0, 0, 0, 7, 0, 0, 2, 0}, 2 * 2048);
  ASSERT_EQ(r.status, 0);
  Bytes expected;
  for (int32_t lba : {7, 8}) {
    Bytes b = disc.Block(lba);
    expected.insert(expected.end(), b.begin() + 16, b.begin() + 2064);
  }
  EXPECT_TRUE(r.data == expected);
}

TEST_F(VirtualDrive, AMediumThatMayNotBeRemovedStaysInAndTellsOfIt) {
  const Bytes prevent = {0x1E, 0, 0, 0, 1, 0}, allow = {0x1E, 0, 0, 0, 0, 0},
              eject = {0x1B, 0, 0, 0, 2, 0}, load = {0x1B, 0, 0, 0, 3, 0},
              capabilities = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30, 0},
              events = {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0},
              configuration = {0x46, 2, 0, 0, 0, 0, 0, 0, 16, 0};
  EXPECT_EQ(Send(prevent).status, 0);
  // Byte 14 is byte 6 of the page after the 8-byte mode header. It reads 0x29 on an unlocked
  // drive, and the lock state bit, 2, makes it 0x2B.
  EXPECT_EQ(Send(capabilities, 30).data[14], 0x2B);  // lock state shown
  auto refused = Send(eject);
  EXPECT_EQ(refused.status, 2);
  // 5/53/02 says that removal is prevented. The refusal leaves the disc in, and the same eject
  // succeeds once removal is allowed.
  EXPECT_EQ(Head(refused.sense, 18), Sense(5, 0x53, 2));
  EXPECT_EQ(Send(allow).status, 0);
  EXPECT_EQ(Send(eject).status, 0);
  // Out: a removal event once, the tray open, no current profile, and REQUEST SENSE says so.
  EXPECT_EQ(Head(Send(events, 8).data, 8), (Bytes{0, 6, 4, 0x10, 3, 0x01, 0, 0}));
  EXPECT_EQ(Head(Send(events, 8).data, 8), (Bytes{0, 6, 4, 0x10, 0, 0x01, 0, 0}));
  // Compared with the reply for a loaded disc, the current profile is 0 instead of 8 and the
  // profile's own current bit is clear; the profile stays listed.
  EXPECT_EQ(Head(Send(configuration, 16).data, 16),
            (Bytes{0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0x03, 4, 0, 0x08, 0, 0}));
  // REQUEST SENSE returns the sense as its data, not in the sense area of the request.
  EXPECT_EQ(Head(Send({0x03, 0, 0, 0, 18, 0}, 18).data, 18), Sense(2, 0x3A, 2));
  EXPECT_EQ(Send(load).status, 0);
  // Event 2 is new media and state 2 a disc present with the tray closed.
  EXPECT_EQ(Head(Send(events, 8).data, 8), (Bytes{0, 6, 4, 0x10, 2, 0x02, 0, 0}));
}

}  // namespace

}  // namespace corvane
