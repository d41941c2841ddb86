/*
 * Drives the Win32-style device requests for an optical drive and checks both sides: what reaches
 * the kernel, and what the caller gets back as result, error code and byte count. The fixture
 * builds a directory with a dev/sr0 file that the drive scan turns into letter D, while a fake
 * system call table takes the open, ioctl and close calls. A test first installs answers for the
 * ioctl requests it expects, then sends a request through the fixture's handle, which is opened at
 * first use. The last test works without the fake, on an ordinary file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "fixtures/FakeKernel.h"
#include "fixtures/TestUtil.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"

namespace corvane {

namespace {

// The pass-through record with its sense area right behind it.
struct PassThrough {
  SCSI_PASS_THROUGH_DIRECT spt;
  uint8_t sense[32];
};
constexpr uint32_t kSenseOffset = offsetof(PassThrough, sense);
// Holds only while the compiler puts no padding between the two members; the tests count returned
// bytes as this offset plus the sense length.
static_assert(kSenseOffset == sizeof(SCSI_PASS_THROUGH_DIRECT));

// What the kernel saw of one SG_IO request.
struct SeenSgIo {
  sg_io_hdr_t header{};
  std::vector<uint8_t> cdb;
};

class LinuxDriveTest : public ::testing::Test {
 protected:
  // The file only has to exist for the scan to find it; its content is empty, since answers come
  // from the fake. The letter check stops a test early if the scan found something else.
  void SetUp() override {
    std::filesystem::create_directories(root_.File("dev"));
    testutil::WriteFile(root_.File("dev/sr0"), {});
    platform::RescanOpticalDrives(root_.Path());
    ASSERT_EQ(platform::DriveLetters(), std::vector<char>{'D'});
  }
  // The handle is closed here, while the fake is still installed. Left until the fake's destructor
  // had run, the close would go to the real system call with descriptor 42. The second scan,
  // without a root, drops the temporary directory from the drive table.
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    platform::RescanOpticalDrives();
  }

  HANDLE Open(uint32_t access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA("\\\\.\\D:", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, 0);
  }
  // Opens D: once and sends one request; answers DeviceIoControl's result.
  BOOL Control(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = Open();
    // A fatal assertion cannot be used in a function that returns a value, so a failed open is
    // reported here and the request still goes out with the invalid handle.
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
    // A value that no test expects, so a count of 0 on success shows that DeviceIoControl wrote
    // it.
    returned_ = 0xDEAD;
    return DeviceIoControl(handle_, code, in, inSize, out, outSize, &returned_, nullptr);
  }

  // A pass-through request as the backends build it: 14 sense bytes behind the record.
  static PassThrough Request(std::vector<uint8_t> cdb, uint8_t dataIn, void* buffer,
                             uint32_t length, uint32_t timeout) {
    PassThrough r{};
    r.spt.Length = sizeof r.spt;
    r.spt.CdbLength = uint8_t(cdb.size());
    r.spt.SenseInfoLength = 14;
    r.spt.DataIn = dataIn;
    r.spt.DataTransferLength = length;
    r.spt.TimeOutValue = timeout;
    r.spt.DataBuffer = buffer;
    r.spt.SenseInfoOffset = kSenseOffset;
    // The copy takes its length from the command, so the command must fit the record's Cdb array.
    // The test for an overlong command therefore spoils CdbLength afterwards.
    std::memcpy(r.spt.Cdb, cdb.data(), cdb.size());
    return r;
  }
  // Answers SG_IO by recording the request and letting `answer` fill in the outcome.
  void AnswerSgIo(std::function<void(sg_io_hdr_t&)> answer) {
    kernel_.answers[SG_IO] = [this, answer](void* arg) {
      auto& io = *static_cast<sg_io_hdr_t*>(arg);
      // Copied before the answer runs, so the tests see the header as it was sent and not with the
      // outcome filled in. The command bytes need a copy of their own, because the header only
      // points to them.
      seen_.header = io;
      seen_.cdb.assign(io.cmdp, io.cmdp + io.cmd_len);
      answer(io);
      // The ioctl itself succeeds; a failure of the command is told by the status fields that the
      // answer set in the header.
      return 0;
    };
  }
  BOOL Send(PassThrough& r, uint32_t size = sizeof(PassThrough)) {
    // The same record serves as input and output, so status, transferred length and sense bytes
    // come back in place.
    return Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, size, &r, size);
  }

  testutil::TempDir root_;
  FakeKernel kernel_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint32_t returned_ = 0;
  SeenSgIo seen_;
};

TEST_F(LinuxDriveTest, OpensTheDeviceNonBlockingWithTheAccessAsked) {
  struct Row {
    uint32_t access;
    int mode;
  };
  for (const Row& r : {Row{GENERIC_READ | GENERIC_WRITE, O_RDWR}, Row{GENERIC_READ, O_RDONLY}}) {
    // Both rounds share one fake, so the lists are emptied to let each round count its own open
    // and close.
    kernel_.opens.clear();
    kernel_.closes.clear();
    HANDLE h = Open(r.access);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(kernel_.opens.size(), 1u);
    EXPECT_EQ(kernel_.opens[0].path, root_.File("dev/sr0"));
    // O_RDONLY is zero on Linux and cannot be tested as a bit, so the access mode is masked out
    // and compared whole.
    EXPECT_EQ(kernel_.opens[0].flags & O_ACCMODE, r.mode) << std::hex << r.access;
    EXPECT_TRUE(kernel_.opens[0].flags & O_NONBLOCK);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(kernel_.closes, std::vector<int>{FakeKernel::kFd});
  }
}

TEST_F(LinuxDriveTest, AnOpenRefusedForLackOfRightsIsAccessDenied) {
  for (int e : {EACCES, EPERM, EROFS}) {
    kernel_.openErrno = e;
    // Clears the code left by the round before, which would otherwise satisfy the check on its
    // own.
    SetLastError(0);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << std::strerror(e);
  }
  kernel_.openErrno = ENOENT;
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LinuxDriveTest, PassThroughBuildsTheSgIoRequest) {
  // The data direction follows dataIn: 1 reads from the drive, 0 writes to it, 2 leaves it open. A
  // length of zero overrides that and gives SG_DXFER_NONE, as TEST UNIT READY shows with dataIn 1.
  // Timeouts go in as seconds and reach the kernel as milliseconds.
  struct Row {
    const char* name;
    std::vector<uint8_t> cdb;
    uint8_t dataIn;
    uint32_t length, timeout;
    int direction;
    unsigned timeoutMs;
    int resid;
  };
  // READ CD asks for four sectors from LBA 1000 (0x3E8), which makes 4 * 2,352 = 9,408 bytes.
  const Row rows[] = {
      {"READ CD",
       {0xBE, 0, 0, 0, 0x03, 0xE8, 0, 0, 4, 0xF8, 0, 0},
       1,
       9408,
       5,
       SG_DXFER_FROM_DEV,
       5000,
       0},
      {"INQUIRY", {0x12, 0, 0, 0, 0x4C, 0}, 1, 76, 5, SG_DXFER_FROM_DEV, 5000, 40},
      {"TEST UNIT READY", {0, 0, 0, 0, 0, 0}, 1, 0, 10, SG_DXFER_NONE, 10000, 0},
      {"MODE SELECT",
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0},
       0,
       16,
       9999,
       SG_DXFER_TO_DEV,
       9999000,
       0},
      {"unspecified",
       {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 32, 0},
       2,
       32,
       5,
       SG_DXFER_TO_FROM_DEV,
       5000,
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> data(r.length + 1);
    PassThrough req =
        Request(r.cdb, r.dataIn, r.length ? data.data() : nullptr, r.length, r.timeout);
    AnswerSgIo([&](sg_io_hdr_t& io) { io.resid = r.resid; });
    ASSERT_TRUE(Send(req));
    EXPECT_EQ(seen_.header.interface_id, 'S');
    EXPECT_EQ(seen_.header.dxfer_direction, r.direction);
    EXPECT_EQ(seen_.cdb, r.cdb);
    EXPECT_EQ(seen_.header.dxfer_len, r.length);
    // Direct: the drive's data goes straight into the caller's buffer.
    EXPECT_EQ(seen_.header.dxferp, r.length ? data.data() : nullptr);
    EXPECT_EQ(seen_.header.mx_sb_len, 14);
    EXPECT_EQ(seen_.header.timeout, r.timeoutMs);
    EXPECT_EQ(req.spt.ScsiStatus, 0);
    // The caller learns what really arrived: INQUIRY asks for 76 bytes, 40 are left over, and the
    // record comes back with 36.
    EXPECT_EQ(req.spt.DataTransferLength, r.length - r.resid);
    // The count covers the record and the sense room asked for, even though no sense bytes were
    // written.
    EXPECT_EQ(returned_, kSenseOffset + 14);
  }
}

TEST_F(LinuxDriveTest, CheckConditionComesBackInTheRecordAndSenseArea) {
  const uint8_t sense[14] = {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x01};
  PassThrough req = Request({0, 0, 0, 0, 0, 0}, 1, nullptr, 0, 5);
  // Room for 18 bytes while the drive sends 14, so the last four show what becomes of the unused
  // part.
  req.spt.SenseInfoLength = 18;
  std::memset(req.sense, 0xEE, sizeof req.sense);  // left from an earlier command
  // As Linux 6.1 answered: status and its shifted form, DRIVER_SENSE, SG_INFO_CHECK, the
  // sense bytes the drive sent up to mx_sb_len; and resid 0 through qemu's iSCSI client,
  // whatever arrived.
  AnswerSgIo([&](sg_io_hdr_t& io) {
    io.status = 0x02;
    io.masked_status = 0x01;
    io.driver_status = 0x08;  // sense data returned
    io.info = SG_INFO_CHECK;
    std::memcpy(io.sbp, sense, sizeof sense);
    io.sb_len_wr = sizeof sense;
  });
  // The command reached the drive: the request succeeds and the caller judges the answer.
  ASSERT_TRUE(Send(req));
  EXPECT_EQ(seen_.header.mx_sb_len, 18);
  EXPECT_EQ(req.spt.ScsiStatus, 0x02);
  EXPECT_EQ(std::vector<uint8_t>(req.sense, req.sense + 14),
            std::vector<uint8_t>(sense, sense + 14));
  // The unused rest of the requested area is zeroed, so a caller cannot take the old 0xEE bytes
  // for sense data.
  EXPECT_EQ(std::vector<uint8_t>(req.sense + 14, req.sense + 18), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(req.sense[18], 0xEE);  // past the sense area: untouched
  EXPECT_EQ(returned_, kSenseOffset + 18);
}

TEST_F(LinuxDriveTest, PassThroughFailsWhenTheCommandDoesNotReachTheDrive) {
  struct Row {
    const char* name;
    int error;  // errno of SG_IO itself, 0 when it returned
    uint16_t host, driver;
    uint32_t expected;
  };
  // The command can fail at three places: SG_IO itself, the host status and the driver status. A
  // timeout in either status gives ERROR_SEM_TIMEOUT. A driver status of 0x08 is no such failure,
  // as the test before this one shows, because it only announces sense data.
  const Row rows[] = {
      {"SG_IO fails", EIO, 0, 0, ERROR_IO_DEVICE},
      {"command not allowed", EPERM, 0, 0, ERROR_ACCESS_DENIED},
      {"no connection", 0, 0x01, 0, ERROR_NOT_READY},
      {"host timeout", 0, 0x03, 0, ERROR_SEM_TIMEOUT},
      {"host error", 0, 0x07, 0, ERROR_IO_DEVICE},
      {"driver timeout", 0, 0, 0x06, ERROR_SEM_TIMEOUT},
      {"driver error", 0, 0, 0x04, ERROR_IO_DEVICE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint8_t data[36];
    PassThrough req = Request({0x12, 0, 0, 0, 36, 0}, 1, data, sizeof data, 5);
    if (r.error) {
      // Sets errno itself and fills in nothing, as when the ioctl fails before there is an outcome
      // to report.
      kernel_.answers[SG_IO] = [&](void*) {
        errno = r.error;
        return -1;
      };
    } else {
      AnswerSgIo([&](sg_io_hdr_t& io) {
        io.host_status = r.host;
        io.driver_status = r.driver;
      });
    }
    EXPECT_FALSE(Send(req));
    EXPECT_EQ(GetLastError(), r.expected);
  }
}

TEST_F(LinuxDriveTest, MalformedPassThroughRecordsAreRefusedUnsent) {
  uint8_t data[8];
  struct Row {
    const char* name;
    std::function<void(PassThrough&)> spoil;
    uint32_t size = sizeof(PassThrough);
  };
  // Each row breaks one rule of an otherwise valid request. The sense area has 32 bytes, so a
  // length of 33 runs one byte past the output. The last row leaves the record alone and passes a
  // size one byte too small to hold it.
  const Row rows[] = {
      {"32-bit record length", [](PassThrough& r) { r.spt.Length = 44; }},
      {"no command bytes", [](PassThrough& r) { r.spt.CdbLength = 0; }},
      {"command too long", [](PassThrough& r) { r.spt.CdbLength = 17; }},
      {"unknown direction", [](PassThrough& r) { r.spt.DataIn = 3; }},
      {"sense inside the record", [](PassThrough& r) { r.spt.SenseInfoOffset = 40; }},
      {"sense past the output", [](PassThrough& r) { r.spt.SenseInfoLength = 33; }},
      {"data without a buffer", [](PassThrough& r) { r.spt.DataBuffer = nullptr; }},
      {"input shorter than the record", [](PassThrough&) {}, kSenseOffset - 1},
  };
  // A record that slipped through would succeed here, so both the result and the empty request
  // list at the end would give it away.
  AnswerSgIo([](sg_io_hdr_t&) {});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PassThrough req = Request({0x12, 0, 0, 0, 8, 0}, 1, data, sizeof data, 5);
    r.spoil(req);
    EXPECT_FALSE(Send(req, r.size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(kernel_.requests.empty());
}

TEST_F(LinuxDriveTest, ScsiAddressComesFromTheKernelsIdLun) {
  // The four numbers are packed into one word, one byte each: 0x03010205 for this address.
  kernel_.answers[SCSI_IOCTL_GET_IDLUN] = [](void* arg) {
    // host 3, channel 1, lun 2, target 5
    static_cast<uint32_t*>(arg)[0] = (3u << 24) | (1u << 16) | (2u << 8) | 5u;
    return 0;
  };
  SCSI_ADDRESS address{};
  ASSERT_TRUE(Control(IOCTL_SCSI_GET_ADDRESS, &address, 8, &address, 8));
  EXPECT_EQ(address.Length, 8u);
  EXPECT_EQ(address.PortNumber, 4);  // port 0 is the disc images' own
  EXPECT_EQ(address.PathId, 1);
  EXPECT_EQ(address.TargetId, 5);
  EXPECT_EQ(address.Lun, 2);
  EXPECT_EQ(returned_, 8u);

  // The address needs eight bytes of output; with four the request fails and must not be cut
  // short.
  EXPECT_FALSE(Control(IOCTL_SCSI_GET_ADDRESS, &address, 8, &address, 4));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// A disc as the kernel reports it: header and entries in MSF form.
struct FakeTrack {
  uint8_t number, adr, ctrl, m, s, f;
};

// Installs the answers for the table's header and entries. The lambdas keep their own copy of the
// track list, but of the log only the pointer, so a log that is passed must outlive the answers. A
// track that is not in the list fails with EINVAL, as the test for a missing entry relies on.
void AnswerToc(FakeKernel& kernel, uint8_t first, uint8_t last, std::vector<FakeTrack> tracks,
               std::vector<std::pair<uint8_t, uint8_t>>* asked) {
  kernel.answers[CDROMREADTOCHDR] = [=](void* arg) {
    auto& h = *static_cast<cdrom_tochdr*>(arg);
    h.cdth_trk0 = first;
    h.cdth_trk1 = last;
    return 0;
  };
  kernel.answers[CDROMREADTOCENTRY] = [=](void* arg) {
    auto& e = *static_cast<cdrom_tocentry*>(arg);
    if (asked) asked->push_back({e.cdte_track, e.cdte_format});
    for (const FakeTrack& t : tracks) {
      if (t.number != e.cdte_track) continue;
      e.cdte_adr = t.adr & 0x0F;
      e.cdte_ctrl = t.ctrl & 0x0F;
      e.cdte_addr.msf = {t.m, t.s, t.f};
      return 0;
    }
    errno = EINVAL;
    return -1;
  };
}

TEST_F(LinuxDriveTest, TocIsBuiltFromTheHeaderAndEveryEntry) {
  const std::vector<FakeTrack> disc = {
      {1, 1, 0, 0, 2, 0}, {2, 1, 0, 4, 10, 33}, {3, 1, 4, 30, 1, 74}, {0xAA, 1, 4, 52, 33, 12}};
  std::vector<std::pair<uint8_t, uint8_t>> asked;
  AnswerToc(kernel_, 1, 3, disc, &asked);
  CDROM_TOC toc{};
  ASSERT_TRUE(Control(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc));
  // Four bytes of header and four entries of eight make 36. The Length field does not count its
  // own two bytes and so says 34, high byte first.
  EXPECT_EQ(returned_, 4u + 4 * 8);
  EXPECT_EQ(toc.Length[0], 0);
  EXPECT_EQ(toc.Length[1], 2 + 4 * 8);
  EXPECT_EQ(toc.FirstTrack, 1);
  EXPECT_EQ(toc.LastTrack, 3);
  for (size_t i = 0; i < disc.size(); ++i) {
    const TRACK_DATA& t = toc.TrackData[i];
    // ADR goes in the upper four bits and control in the lower: track 3 with 1 and 4 gives 0x14.
    EXPECT_EQ(t.ControlAdr, (disc[i].adr << 4) | disc[i].ctrl) << i;
    EXPECT_EQ(t.TrackNumber, disc[i].number) << i;
    EXPECT_EQ(std::vector<uint8_t>(t.Address, t.Address + 4),
              (std::vector<uint8_t>{0, disc[i].m, disc[i].s, disc[i].f}))
        << i;
  }
  using Asked = std::pair<uint8_t, uint8_t>;
  // The entries are asked for in track order with the lead-out last, in MSF form, and each one
  // once.
  EXPECT_EQ(asked,
            (std::vector<Asked>{
                {1, CDROM_MSF}, {2, CDROM_MSF}, {3, CDROM_MSF}, {CDROM_LEADOUT, CDROM_MSF}}));

  // A disc that starts at track 2 lists its own tracks and the lead-out.
  AnswerToc(kernel_, 2, 3, disc, nullptr);
  CDROM_TOC second{};
  ASSERT_TRUE(Control(IOCTL_CDROM_READ_TOC, nullptr, 0, &second, sizeof second));
  // Tracks 2 and 3 and the lead-out: 2 + 3 * 8 = 26. Entries start at index 0 with the first track
  // present, so the index is not the track number.
  EXPECT_EQ(second.Length[1], 2 + 3 * 8);
  EXPECT_EQ(second.TrackData[0].TrackNumber, 2);
  EXPECT_EQ(second.TrackData[2].TrackNumber, 0xAA);
}

TEST_F(LinuxDriveTest, TocFailures) {
  const std::vector<FakeTrack> disc = {{1, 1, 0, 0, 2, 0}, {0xAA, 1, 0, 3, 0, 0}};
  struct Row {
    const char* name;
    int headerErrno;
    uint8_t first, last;
    uint32_t outSize;
    uint32_t expected;
  };
  // The full table takes 804 bytes, which is 4 + 100 * 8. Two rows have a header with impossible
  // track numbers, and one claims a second track that the disc does not list. One track and the
  // lead-out need 20 bytes, so the last row offers 19.
  const Row rows[] = {
      {"no disc", ENOMEDIUM, 1, 1, 804, ERROR_NOT_READY},
      {"read error", EIO, 1, 1, 804, ERROR_IO_DEVICE},
      {"track past 99", 0, 1, 100, 804, ERROR_IO_DEVICE},
      {"first after last", 0, 3, 2, 804, ERROR_IO_DEVICE},
      {"entry missing", 0, 1, 2, 804, ERROR_INVALID_PARAMETER},
      {"output one byte short", 0, 1, 1, 4 + 2 * 8 - 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AnswerToc(kernel_, r.first, r.last, disc, nullptr);
    // Must come after AnswerToc, which installs a working header answer that this one replaces.
    if (r.headerErrno)
      kernel_.answers[CDROMREADTOCHDR] = [&](void*) {
        errno = r.headerErrno;
        return -1;
      };
    CDROM_TOC toc{};
    EXPECT_FALSE(Control(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, r.outSize));
    EXPECT_EQ(GetLastError(), r.expected);
  }
}

// What the kernel saw of one CDROMREADAUDIO request.
struct SeenRead {
  int lba, format, frames;
  ptrdiff_t offset;  // of the buffer, from the caller's output
  // Lets a whole list of reads be compared with the expected list in one check.
  bool operator==(const SeenRead&) const = default;
};

class RawReadTest : public LinuxDriveTest {
 protected:
  // Answers each read by filling its sectors with their own LBA's low byte.
  void AnswerReads(std::vector<uint8_t>& out, int failAt = -1) {
    // Keeps a reference to the output buffer, which must stay alive and unresized while reads are
    // answered. The index to fail at is a parameter and is therefore copied.
    kernel_.answers[CDROMREADAUDIO] = [&, failAt](void* arg) {
      auto& ra = *static_cast<cdrom_read_audio*>(arg);
      reads_.push_back({ra.addr.lba, ra.addr_format, ra.nframes, ra.buf - out.data()});
      // Counts from zero after the read was recorded: 1 fails the second read, and the default of
      // -1 matches none.
      if (int(reads_.size()) - 1 == failAt) {
        errno = EIO;
        return -1;
      }
      for (int i = 0; i < ra.nframes; ++i)
        std::memset(ra.buf + i * 2352, uint8_t(ra.addr.lba + i), 2352);
      return 0;
    };
  }
  std::vector<SeenRead> reads_;
};

TEST_F(RawReadTest, ReadsTheLbaOfTheDiskOffsetInKernelSizedPieces) {
  struct Row {
    int lba;
    uint32_t count;
    std::vector<SeenRead> reads;
  };
  // 200 sectors go out as 75, 75 and 50. Each piece starts where the last one ended, both in LBA
  // and in the buffer, at 0, 75 and 150 times 2,352 bytes.
  const Row rows[] = {
      {1000, 4, {{1000, CDROM_LBA, 4, 0}}},
      {0, 1, {{0, CDROM_LBA, 1, 0}}},
      {1000,
       200,
       {{1000, CDROM_LBA, 75, 0},
        {1075, CDROM_LBA, 75, 75 * 2352},
        {1150, CDROM_LBA, 50, 150 * 2352}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    reads_.clear();
    std::vector<uint8_t> out(r.count * 2352);
    AnswerReads(out);
    // The offset counts 2,048 bytes to a sector although audio sectors hold 2,352, so LBA 1000 is
    // asked for as 2,048,000.
    RAW_READ_INFO info{int64_t(r.lba) * 2048, r.count, CDDA};
    ASSERT_TRUE(Control(IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(), out.size()));
    EXPECT_EQ(reads_, r.reads);
    EXPECT_EQ(returned_, r.count * 2352);
    // The last byte of each sector shows that it was filled to its end and from the right LBA:
    // sector 75 of the long read is LBA 1075 and ends in 51.
    for (uint32_t i = 0; i < r.count; ++i) ASSERT_EQ(out[i * 2352 + 2351], uint8_t(r.lba + i));
  }
}

TEST_F(RawReadTest, RefusesRequestsItCannotCarryOutWhole) {
  std::vector<uint8_t> out(4 * 2352);
  AnswerReads(out);
  struct Row {
    const char* name;
    RAW_READ_INFO info;
    uint32_t inSize, outSize, expected;
  };
  // The whole request takes 16 bytes, so 12 is too short. An offset must be a multiple of 2,048
  // and not negative. The output must hold all sectors asked for, since a shorter one is refused
  // and not partly filled.
  const Row rows[] = {
      {"output one byte short",
       {1000 * 2048, 4, CDDA},
       16,
       4 * 2352 - 1,
       ERROR_INSUFFICIENT_BUFFER},
      {"data track mode", {1000 * 2048, 4, YellowMode2}, 16, 4 * 2352, ERROR_INVALID_PARAMETER},
      {"offset inside a sector", {1000 * 2048 + 1, 4, CDDA}, 16, 4 * 2352, ERROR_INVALID_PARAMETER},
      {"negative offset", {-150 * 2048, 4, CDDA}, 16, 4 * 2352, ERROR_INVALID_PARAMETER},
      {"short request", {1000 * 2048, 4, CDDA}, 12, 4 * 2352, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RAW_READ_INFO info = r.info;
    EXPECT_FALSE(Control(IOCTL_CDROM_RAW_READ, &info, r.inSize, out.data(), r.outSize));
    EXPECT_EQ(GetLastError(), r.expected);
  }
  EXPECT_TRUE(reads_.empty());
}

TEST_F(RawReadTest, AFailedPieceFailsTheReadAndCountsWhatArrived) {
  std::vector<uint8_t> out(200 * 2352);
  // The second piece fails. The first 75 sectors still count as returned, and the third piece is
  // never asked for.
  AnswerReads(out, 1);
  RAW_READ_INFO info{1000 * 2048, 200, CDDA};
  EXPECT_FALSE(Control(IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(), out.size()));
  EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
  EXPECT_EQ(returned_, 75u * 2352);
  EXPECT_EQ(reads_.size(), 2u);
}

TEST_F(LinuxDriveTest, GeometrySucceedsOnlyWithADiscInTheDriveThatReads) {
  // What Linux 6.1 answered a drive holding a disc: CDROM_DRIVE_STATUS comes from the
  // drive's medium event, so a drive that is not ready to read (sense 02/04/00) still
  // reports CDS_DISC_OK, and only becoming ready (02/04/01) gives CDS_DRIVE_NOT_READY; the
  // table's header then fails with ENOMEDIUM.
  struct Row {
    const char* name;
    int status;
    int tocErrno;       // of CDROMREADTOCHDR, 0 when the disc's table reads
    uint32_t expected;  // 0: succeeds
  };
  // The rows without a disc that is ready leave the table readable, so the drive status alone must
  // make them fail. The second row is the reverse: the status is good and only the table's header
  // tells.
  const Row rows[] = {
      {"a disc that reads", CDS_DISC_OK, 0, 0},
      {"a disc the drive is not ready to read", CDS_DISC_OK, ENOMEDIUM, ERROR_NOT_READY},
      {"no disc", CDS_NO_DISC, 0, ERROR_NOT_READY},
      {"tray open", CDS_TRAY_OPEN, 0, ERROR_NOT_READY},
      {"becoming ready", CDS_DRIVE_NOT_READY, 0, ERROR_NOT_READY},
      {"no information", CDS_NO_INFO, 0, ERROR_NOT_READY},
  };
  long slot = -1;
  uint64_t capacity = 333000ull * 2048;
  kernel_.answers[BLKGETSIZE64] = [&](void* arg) {
    *static_cast<uint64_t*>(arg) = capacity;
    return 0;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kernel_.answers[CDROM_DRIVE_STATUS] = [&](void* arg) {
      // The request's argument is the slot number itself and not a pointer to one.
      slot = long(reinterpret_cast<intptr_t>(arg));
      return r.status;
    };
    kernel_.answers[CDROMREADTOCHDR] = [&](void* arg) {
      if (r.tocErrno) {
        errno = r.tocErrno;
        return -1;
      }
      *static_cast<cdrom_tochdr*>(arg) = {1, 4};
      return 0;
    };
    DISK_GEOMETRY g{};
    BOOL ok = Control(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g);
    EXPECT_EQ(slot, CDSL_CURRENT);
    if (r.expected) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), r.expected);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned_, sizeof g);
    // 64 tracks of 32 sectors make 2,048 sectors a cylinder. 333,000 sectors fill 162 of them, and
    // the part of a cylinder left over is dropped.
    EXPECT_EQ(g.Cylinders, int64_t(333000 / (64 * 32)));
    EXPECT_EQ(g.MediaType, RemovableMedia);
    EXPECT_EQ(g.TracksPerCylinder, 64u);
    EXPECT_EQ(g.SectorsPerTrack, 32u);
    EXPECT_EQ(g.BytesPerSector, 2048u);
  }

  DISK_GEOMETRY g{};
  EXPECT_FALSE(Control(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g - 1));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(LinuxDriveTest, EjectAndLoadMoveTheTray) {
  struct Row {
    uint32_t code;
    unsigned long request;
  };
  for (const Row& r :
       {Row{IOCTL_DISK_EJECT_MEDIA, CDROMEJECT}, Row{IOCTL_DISK_LOAD_MEDIA, CDROMCLOSETRAY}}) {
    kernel_.requests.clear();
    int result = 0;
    // Reads result by reference, so the same answer serves success, EBUSY and ENOSYS as the test
    // changes the variable.
    kernel_.answers[r.request] = [&](void*) {
      if (result) errno = result;
      return result ? -1 : 0;
    };
    EXPECT_TRUE(Control(r.code, nullptr, 0, nullptr, 0));
    // One ioctl and nothing else: the request is passed on without first asking for the drive's
    // status.
    EXPECT_EQ(kernel_.requests, std::vector<unsigned long>{r.request});
    EXPECT_EQ(returned_, 0u);
    result = EBUSY;  // another program holds the drive
    EXPECT_FALSE(Control(r.code, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    result = ENOSYS;  // a drive that cannot move its tray
    EXPECT_FALSE(Control(r.code, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  }
}

TEST_F(LinuxDriveTest, OtherRequestsAreInvalidFunctions) {
  uint8_t out[64];
  // Not the geometry code that the tests above use, so it is refused as unknown before any ioctl
  // is made.
  const uint32_t kCdromGetDriveGeometry = CTL_CODE(2, 0x013, 0, 1);
  EXPECT_FALSE(Control(kCdromGetDriveGeometry, nullptr, 0, out, sizeof out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(kernel_.requests.empty());
}

}  // namespace

namespace {

// The real system calls against a device file that is no drive: the kernel knows none of the
// requests, and each fails as an unknown function instead of passing for an answer.
TEST(LinuxDriveRealCalls, ANonDriveDeviceFileAnswersNoRequest) {
  testutil::TempDir root;
  std::filesystem::create_directories(root.File("dev"));
  testutil::WriteFile(root.File("dev/sr0"), {1, 2, 3});
  // No fake is installed in this test, so the file is really opened and the requests go to the
  // kernel.
  platform::RescanOpticalDrives(root.Path());
  HANDLE h = CreateFileA("\\\\.\\D:", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CDROM_TOC toc{};
  DISK_GEOMETRY geometry{};
  uint32_t returned = 0;
  EXPECT_FALSE(
      DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                               sizeof geometry, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(h));
  platform::RescanOpticalDrives();
}

}  // namespace

}  // namespace corvane
