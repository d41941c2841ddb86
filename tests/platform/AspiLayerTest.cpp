/*
 * Drives the ASPI layer through its two exported functions, first against disc images on adapter 0
 * and then against simulated Linux SCSI hosts. Aspi loads the module and forwards calls; Command
 * builds an execute request, sends it and waits on its event. TestDisc attaches an image for as
 * long as it lives. FakeHosts replaces the process-wide system call table and rescans drives under
 * its own folder, so a test using it has to call Restore before the object goes away.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"
#include "platform/aspi/Aspi.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveFaults.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/LinuxSyscalls.h"
#include "platform/devices/VirtualDrive.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

using testutil::TestDisc;

namespace {

// The layer as its clients see it: loaded by name, called through its two exports.
class Aspi {
 public:
  // The exports are looked up by name, and Support and Send call through the resulting pointers
  // without a check. Loaded tells whether both were found.
  Aspi() : module_(LoadLibraryA("wnaspi32")) {
    support_ =
        reinterpret_cast<GetASPI32SupportInfoFn>(GetProcAddress(module_, "GetASPI32SupportInfo"));
    send_ = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(module_, "SendASPI32Command"));
  }
  ~Aspi() { FreeLibrary(module_); }
  bool Loaded() const { return support_ && send_; }
  uint32_t Support() const { return support_(); }
  uint32_t Send(void* srb) const { return send_(srb); }
  // The file the exports live in.
  std::string File() const {
    // dladdr maps the address of a function to the shared object that contains it. The zeroed
    // record makes a failed lookup come out as an empty string.
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(support_), &info);
    return info.dli_fname ? info.dli_fname : "";
  }

 private:
  HMODULE module_;
  GetASPI32SupportInfoFn support_ = nullptr;
  SendASPI32CommandFn send_ = nullptr;
};

// One execute request with its event and its own buffer, prefilled so untouched bytes show.
struct Command {
  SRB_ExecSCSICmd srb{};
  std::vector<uint8_t> buffer;
  // Manual reset and not signalled at first: once set, the event stays set, so a test can wait on
  // it and look again later.
  HANDLE event = CreateEventA(nullptr, 1, 0, nullptr);

  // Builds a request that is valid unless the test changes it afterwards. The command block is
  // copied whole, so it must fit CDBByte; the longest passed here has 12 bytes.
  Command(uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint32_t length,
          uint8_t flags = SRB_DIR_IN)
      : buffer(length, 0xEE) {
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Flags = flags | SRB_EVENT_NOTIFY;
    srb.SRB_Target = target;
    srb.SRB_BufLen = length;
    // An empty vector's data() need not be null, so a command without data gets an explicit null
    // pointer.
    srb.SRB_BufPointer = length ? buffer.data() : nullptr;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = uint8_t(cdb.size());
    srb.SRB_PostProc = WithEvent(event);
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    // The same fill as the buffer, so the tests can tell how many sense bytes were written.
    std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
  }
  // A pending request still points at this object's block, buffer and event, so it has to be
  // completed or aborted before the Command is destroyed.
  ~Command() { CloseHandle(event); }
  // The status once the layer has set the event.
  uint8_t Wait() {
    // The limit is ten seconds, so a lost completion fails the test instead of hanging it.
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0) << "the command never completed";
    return Status();
  }
  // A pending status can change while the test looks at it, which is why it is read through
  // LoadSrbStatus and not as a plain member.
  uint8_t Status() { return LoadSrbStatus(srb.SRB_Status); }
  uint8_t Run(const Aspi& aspi) {
    // Any result but SS_PENDING is final. No event follows such an answer, so waiting for one
    // would run into the timeout.
    uint32_t sent = aspi.Send(&srb);
    return sent == SS_PENDING ? Wait() : uint8_t(sent);
  }
};

// INQUIRY with an allocation length of 36 bytes in byte 4.
const std::vector<uint8_t> kInquiry = {0x12, 0, 0, 0, 36, 0};
const std::vector<uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};

// The letter must belong to an attached virtual drive, since the result of the cast is used
// directly.
uint8_t TargetOf(char letter) {
  return std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(letter))->TargetId();
}

// This request is complete when Send returns, so the filled block can be handed back by value with
// its status inside. DeviceType and DiskInfo work the same way.
SRB_HAInquiry Inquiry(const Aspi& aspi, uint8_t adapter) {
  SRB_HAInquiry srb{};
  srb.SRB_Cmd = SC_HA_INQUIRY;
  srb.SRB_HaId = adapter;
  aspi.Send(&srb);
  return srb;
}

SRB_GDEVBlock DeviceType(const Aspi& aspi, uint8_t adapter, uint8_t target, uint8_t lun = 0) {
  SRB_GDEVBlock srb{};
  srb.SRB_Cmd = SC_GET_DEV_TYPE;
  srb.SRB_HaId = adapter;
  srb.SRB_Target = target;
  srb.SRB_Lun = lun;
  aspi.Send(&srb);
  return srb;
}

SRB_GetDiskInfo DiskInfo(const Aspi& aspi, uint8_t adapter, uint8_t target) {
  SRB_GetDiskInfo srb{};
  srb.SRB_Cmd = SC_GET_DISK_INFO;
  srb.SRB_HaId = adapter;
  srb.SRB_Target = target;
  aspi.Send(&srb);
  return srb;
}

// The fields read with this have a fixed width and are padded with spaces, not terminated, so the
// length has to be given.
std::string Text(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

TEST(AspiLayer, IsLoadedByNameAndExportsItsTwoEntryPointsOnly) {
  Aspi aspi;
  ASSERT_TRUE(aspi.Loaded());
  // The upper-case name with its extension must find the module as well. The extra load is
  // balanced by its own FreeLibrary.
  HMODULE upper = LoadLibraryA("WNASPI32.DLL");
  EXPECT_NE(upper, nullptr);
  FreeLibrary(upper);
  testutil::RunResult nm = testutil::Run("nm -D --defined-only " + testutil::Quote(aspi.File()));
  ASSERT_EQ(nm.status, 0) << nm.error;
  std::vector<std::string> names;
  std::istringstream lines(nm.output);
  // nm prints an address, a type and a name per symbol, sorted by name by default. The comparison
  // below therefore fails on a missing export as well as on an additional one.
  for (std::string address, type, name; lines >> address >> type >> name;) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"GetASPI32SupportInfo", "SendASPI32Command"}));
}

TEST(AspiLayer, AdapterZeroCarriesTheAttachedImages) {
  TestDisc first({TestDisc::Pattern(10, 1)}), second({TestDisc::Pattern(20, 2)});
  Aspi aspi;
  uint32_t info = aspi.Support();
  // The shift binds tighter than the mask: the second byte holds the status and the lowest byte
  // the number of adapters.
  EXPECT_EQ(info >> 8 & 0xFF, SS_COMP);
  uint8_t count = uint8_t(info);
  // At least one, not exactly one, because SCSI hosts of the machine can follow adapter 0.
  ASSERT_GE(count, 1);

  SRB_HAInquiry inquiry = Inquiry(aspi, 0);
  EXPECT_EQ(inquiry.SRB_Status, SS_COMP);
  EXPECT_EQ(inquiry.HA_Count, count);
  EXPECT_EQ(Text(inquiry.HA_ManagerId, 16), "CORVANE ASPI    ");
  EXPECT_EQ(Text(inquiry.HA_Identifier, 16), "DISC IMAGES     ");
  EXPECT_EQ(inquiry.HA_Unique[3], 0);  // 8 targets
  // Bytes 4 to 6 form a little-endian number. 0x10000 is the largest transfer, and a request for
  // 0x10001 bytes is refused in a later test.
  EXPECT_EQ(inquiry.HA_Unique[4] | inquiry.HA_Unique[5] << 8 | inquiry.HA_Unique[6] << 16, 0x10000);
  // Adapters are numbered from 0, so the count itself is the first invalid number.
  EXPECT_EQ(Inquiry(aspi, count).SRB_Status, SS_INVALID_HA);

  uint8_t a = TargetOf(first.Letter()), b = TargetOf(second.Letter());
  EXPECT_LT(a, b);  // in attach order
  for (auto [target, letter] : {std::pair{a, first.Letter()}, std::pair{b, second.Letter()}}) {
    SRB_GDEVBlock device = DeviceType(aspi, 0, target);
    EXPECT_EQ(device.SRB_Status, SS_COMP);
    EXPECT_EQ(device.SRB_DeviceType, DTYPE_CDROM);
    SRB_GetDiskInfo disk = DiskInfo(aspi, 0, target);
    EXPECT_EQ(disk.SRB_Status, SS_COMP);
    // The drive is given as a number counted from A, so letter D would be 3.
    EXPECT_EQ(disk.SRB_Int13HDriveInfo, letter - 'A');
    EXPECT_EQ(DeviceType(aspi, 0, target, 1).SRB_Status, SS_NO_DEVICE);
  }
  // b is the higher of the two targets and nothing was attached after it, so the next one is free.
  uint8_t unused = uint8_t(b + 1);
  EXPECT_EQ(DeviceType(aspi, 0, unused).SRB_Status, SS_NO_DEVICE);
  SRB_GetDiskInfo none = DiskInfo(aspi, 0, unused);
  EXPECT_EQ(none.SRB_Status, SS_NO_DEVICE);
  EXPECT_EQ(none.SRB_Int13HDriveInfo, 0xFF);

  SRB_Header unknown{0x55, 0, 0, 0, 0};
  EXPECT_EQ(aspi.Send(&unknown), SS_INVALID_CMD);
  EXPECT_EQ(aspi.Send(nullptr), SS_INVALID_SRB);
}

TEST(AspiLayer, ExecuteCompletesInTheStatusAndThroughTheEvent) {
  TestDisc disc({TestDisc::Pattern(10, 1)});
  Aspi aspi;
  uint8_t target = TargetOf(disc.Letter());

  Command inquiry(0, target, kInquiry, 36);
  // The result of a valid request arrives through the block and the event, so Send itself reports
  // SS_PENDING.
  EXPECT_EQ(aspi.Send(&inquiry.srb), SS_PENDING);
  EXPECT_EQ(inquiry.Wait(), SS_COMP);
  // The vendor field starts at byte 8 of the INQUIRY data.
  EXPECT_EQ(Text(inquiry.buffer.data() + 8, 7), "CORVANE");
  EXPECT_EQ(inquiry.srb.SRB_TargStat, 0);
  EXPECT_EQ(inquiry.srb.SRB_HaStat, HASTAT_OK);

  // READ CD beyond the disc: CHECK CONDITION, with the sense bytes asked for and no more.
  Command read(0, target, {0xBE, 0, 0x7F, 0, 0, 0, 0, 0, 1, 0x10, 0, 0}, 2352);
  EXPECT_EQ(read.Run(aspi), SS_ERR);
  EXPECT_EQ(read.srb.SRB_TargStat, 2);
  // 0x70 marks fixed-format sense data. Byte 2 holds the sense key, 5 for an illegal request, and
  // byte 12 the additional code, 0x21 for a block address out of range.
  EXPECT_EQ(read.srb.SenseArea[0], 0x70);
  EXPECT_EQ(read.srb.SenseArea[2], 0x05);
  EXPECT_EQ(read.srb.SenseArea[12], 0x21);
  EXPECT_EQ(read.srb.SenseArea[14], 0xEE);
  // A command that fails must leave the data buffer as it was.
  EXPECT_EQ(read.buffer[0], 0xEE);

  // More data than the buffer holds is refused, not cut.
  Command overrun(0, target, {0x12, 0, 0, 0, 96, 0}, 10);
  EXPECT_EQ(overrun.Run(aspi), SS_ERR);
  EXPECT_EQ(overrun.srb.SRB_HaStat, HASTAT_DO_DU);
  EXPECT_EQ(overrun.buffer, std::vector<uint8_t>(10, 0xEE));
}

TEST(AspiLayer, RequestsThatCannotRunAreAnsweredAtOnce) {
  TestDisc disc({TestDisc::Pattern(10, 1)});
  Aspi aspi;
  uint8_t target = TargetOf(disc.Letter());
  struct Case {
    const char* name;
    void (*spoil)(SRB_ExecSCSICmd& srb);
    uint8_t status;
  };
  // Each row spoils one field of a valid INQUIRY. The limits are tested one step beyond: 17
  // command bytes where 16 fit, and 0x10001 data bytes where 0x10000 are allowed. Command already
  // sets SRB_DIR_IN, so adding SRB_DIR_OUT asks for both directions.
  const Case cases[] = {
      {"no command bytes", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 0; }, SS_INVALID_SRB},
      {"17 command bytes", [](SRB_ExecSCSICmd& s) { s.SRB_CDBLen = 17; }, SS_INVALID_SRB},
      {"both directions", [](SRB_ExecSCSICmd& s) { s.SRB_Flags |= SRB_DIR_OUT; }, SS_INVALID_SRB},
      {"no buffer", [](SRB_ExecSCSICmd& s) { s.SRB_BufPointer = nullptr; }, SS_INVALID_SRB},
      {"too long", [](SRB_ExecSCSICmd& s) { s.SRB_BufLen = 0x10001; }, SS_BUFFER_TO_BIG},
      {"no adapter", [](SRB_ExecSCSICmd& s) { s.SRB_HaId = 200; }, SS_INVALID_HA},
      {"no device", [](SRB_ExecSCSICmd& s) { s.SRB_Target = uint8_t(s.SRB_Target + 1); },
       SS_NO_DEVICE},
      {"logical unit 1", [](SRB_ExecSCSICmd& s) { s.SRB_Lun = 1; }, SS_NO_DEVICE},
  };
  for (const Case& c : cases) {
    Command command(0, target, kInquiry, 36);
    c.spoil(command.srb);
    EXPECT_EQ(aspi.Send(&command.srb), c.status) << c.name;
    EXPECT_EQ(command.srb.SRB_Status, c.status) << c.name;
    // A zero timeout only polls: a request answered at once must not signal its event as well.
    EXPECT_EQ(WaitForSingleObject(command.event, 0), WAIT_TIMEOUT) << c.name;
  }
}

TEST(AspiLayer, AnAbortedCommandIsNeverWrittenAgain) {
  TestDisc disc({TestDisc::Pattern(10, 1)});
  Aspi aspi;
  uint8_t target = TargetOf(disc.Letter());
  auto faults = platform::DriveFaults::Of(disc.Letter());
  // From here the drive finishes nothing, which keeps both commands below pending for as long as
  // the test needs.
  faults->HoldCommands();

  Command held(0, target, kInquiry, 36), queued(0, target, kInquiry, 36);
  ASSERT_EQ(aspi.Send(&held.srb), SS_PENDING);
  ASSERT_EQ(aspi.Send(&queued.srb), SS_PENDING);
  // Sending a block again while it is pending is refused, and the refusal must not overwrite its
  // pending status.
  EXPECT_EQ(aspi.Send(&held.srb), SS_INVALID_SRB);  // still the layer's
  EXPECT_EQ(held.Status(), SS_PENDING);

  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &held.srb;
  EXPECT_EQ(aspi.Send(&abort), SS_COMP);
  EXPECT_EQ(held.Status(), SS_ABORTED);
  // The zero timeout shows that the event is already set by the time the abort returns.
  EXPECT_EQ(WaitForSingleObject(held.event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(aspi.Send(&abort), SS_ABORT_FAIL);  // nothing left to abort

  // The drive answers again: the held command runs to its end, into nothing of the
  // caller's, then the next one in order.
  faults->ReleaseCommands();
  EXPECT_EQ(queued.Wait(), SS_COMP);
  EXPECT_EQ(Text(queued.buffer.data() + 8, 7), "CORVANE");
  // Commands run in order, so the completion of the second one proves that the drive has finished
  // the first. Only now does an unchanged status and buffer show that the late result was dropped.
  EXPECT_EQ(held.Status(), SS_ABORTED);
  EXPECT_EQ(held.buffer, std::vector<uint8_t>(36, 0xEE));
  EXPECT_EQ(aspi.Send(&abort), SS_ABORT_FAIL);
}

TEST(AspiLayer, CommandsToADetachedImageFindNoDevice) {
  uint8_t target;
  {
    // The inner scope detaches the image before the command is sent, while its target number is
    // kept.
    TestDisc disc({TestDisc::Pattern(10, 1)});
    target = TargetOf(disc.Letter());
  }
  Aspi aspi;
  Command command(0, target, kTestUnitReady, 0);
  EXPECT_EQ(aspi.Send(&command.srb), SS_NO_DEVICE);
}

namespace {

// The machine's SCSI hosts as a test lays them out: device files under a folder of its
// own, and a kernel that answers for them.
class FakeHosts {
 public:
  struct Device {
    std::string name;  // under dev/
    sg_scsi_id id;
  };
  // Ioctl and close record under the mutex, since the layer can call them from another thread.
  std::vector<std::vector<uint8_t>> commands;  // SG_IO command blocks, in order
  std::vector<int> closes;
  // An opcode without an entry here succeeds and leaves the SG_IO header as the caller filled it.
  std::map<uint8_t, std::function<void(sg_io_hdr_t&)>> answers;  // by opcode

  // The files come first, then the replaced calls, and the rescan last, because the rescan already
  // reads the folder and opens drives through those calls.
  explicit FakeHosts(std::vector<Device> devices) : devices_(std::move(devices)) {
    std::filesystem::create_directories(root_.File("dev"));
    for (const Device& d : devices_) testutil::WriteFile(root_.File("dev/" + d.name), {});
    testutil::WriteFile(root_.File("dev/sr0"), {});
    std::filesystem::create_directories(root_.File("sys/class/scsi_host/host2"));
    // Host 2 gets a driver name here and host 0 none, so the test sees both the name and the
    // fallback to the host number.
    testutil::WriteFile(root_.File("sys/class/scsi_host/host2/proc_name"),
                        {'a', 'h', 'c', 'i', '\n'});
    // Syscalls returns the shared table itself, and the functions stored in it capture this
    // object. They must be replaced before it is destroyed.
    auto& calls = platform::Syscalls();
    calls.open = [this](const char* path, int) { return Open(path); };
    calls.ioctl = [this](int fd, unsigned long request, void* arg) {
      return Ioctl(fd, request, arg);
    };
    calls.close = [this](int fd) {
      std::lock_guard lock(mutex_);
      closes.push_back(fd);
      return 0;
    };
    platform::RescanOpticalDrives(root_.Path());
  }
  // Lets the layer and the drive table drop what they opened here, then puts the kernel
  // back.
  void Restore(const Aspi& aspi) {
    // The real calls go back last. Descriptors still open at this point are made-up numbers, and
    // closing them has to reach the fake close.
    platform::RescanOpticalDrives();
    aspi.Support();
    platform::Syscalls() = platform::RealSyscalls();
  }
  // Device i is opened as descriptor 100 + i. The optical drive lies below that range, so the two
  // kinds can be told apart in closes.
  static constexpr int kFirstFd = 100;
  static constexpr int kOpticalFd = 99;

 private:
  int Open(const std::string& path) {
    if (path == root_.File("dev/sr0")) return kOpticalFd;
    for (size_t i = 0; i < devices_.size(); ++i)
      if (path == root_.File("dev/" + devices_[i].name)) return kFirstFd + int(i);
    // Fails like the kernel does for a path that does not exist.
    errno = ENOENT;
    return -1;
  }
  int Ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lock(mutex_);
    if (fd == kOpticalFd && request == SCSI_IOCTL_GET_IDLUN) {
      static_cast<uint32_t*>(arg)[0] = 2u << 24;  // host 2, channel 0, lun 0, id 0
      return 0;
    }
    size_t i = size_t(fd - kFirstFd);
    // For a descriptor below 100 the subtraction above wraps to a huge index, and this check
    // rejects it before devices_ is read.
    if (fd < kFirstFd || i >= devices_.size()) {
      errno = ENOTTY;
      return -1;
    }
    if (request == SG_GET_SCSI_ID) {
      *static_cast<sg_scsi_id*>(arg) = devices_[i].id;
      return 0;
    }
    if (request == SG_IO) {
      auto& io = *static_cast<sg_io_hdr_t*>(arg);
      // The block is copied because cmdp belongs to the caller and may be gone when the test
      // looks.
      commands.emplace_back(io.cmdp, io.cmdp + io.cmd_len);
      auto it = answers.find(io.cmdp[0]);
      if (it != answers.end()) it->second(io);
      return 0;
    }
    errno = ENOTTY;
    return -1;
  }

  testutil::TempDir root_;
  std::vector<Device> devices_;
  std::mutex mutex_;
};

sg_scsi_id Id(int host, int channel, int target, int type) {
  sg_scsi_id id{};
  id.host_no = host;
  id.channel = channel;
  id.scsi_id = target;
  id.scsi_type = type;
  return id;
}

}  // namespace

TEST(AspiLayer, TheMachinesScsiHostsFollowAsAdapters) {
  Aspi aspi;
  // The list is mixed on purpose of the checks below: sg1 is a disk (type 0) among CD-ROM drives
  // (type 5), sg2 sits on channel 1, sg10 has a two-digit number, and tty does not have the name
  // of a generic SCSI device.
  FakeHosts hosts({{"sg0", Id(2, 0, 0, 5)},
                   {"sg1", Id(2, 0, 9, 0)},
                   {"sg2", Id(2, 1, 0, 5)},
                   {"sg10", Id(0, 0, 3, 5)},
                   {"tty", Id(0, 0, 4, 5)}});
  hosts.answers[0x12] = [](sg_io_hdr_t& io) {
    EXPECT_EQ(io.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(io.dxfer_len, 36u);
    // The residual of 20 says that 16 of the 36 bytes arrived, so the caller's buffer must keep
    // its fill from byte 16 on.
    std::memcpy(static_cast<uint8_t*>(io.dxferp) + 8, "LINUX CD", 8);
    io.resid = 36 - 16;
  };
  hosts.answers[0x00] = [](sg_io_hdr_t& io) {
    EXPECT_EQ(io.dxfer_direction, SG_DXFER_NONE);
    // Sense key 2 with code 0x3A means not ready, no medium present. Status 0x02 is CHECK
    // CONDITION, and the driver status 0x08 says that sense data is there.
    static const uint8_t sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A};
    std::memcpy(io.sbp, sense, sizeof sense);
    io.sb_len_wr = sizeof sense;
    io.status = 0x02;
    io.driver_status = 0x08;
  };
  // Host status 3 is the kernel's timeout code, which must reach the client as HASTAT_TIMEOUT.
  hosts.answers[0x1B] = [](sg_io_hdr_t& io) { io.host_status = 0x03; };

  // Hosts 0 and 2 are adapters 1 and 3; host 1 has no device, so adapter 2 is none.
  EXPECT_EQ(aspi.Support(), uint32_t(SS_COMP) << 8 | 4);
  EXPECT_EQ(Inquiry(aspi, 2).SRB_Status, SS_INVALID_HA);
  SRB_HAInquiry host = Inquiry(aspi, 3);
  EXPECT_EQ(host.SRB_Status, SS_COMP);
  EXPECT_EQ(Text(host.HA_Identifier, 16), "ahci            ");
  EXPECT_EQ(host.HA_Unique[3], 10);  // target ids up to 9
  EXPECT_EQ(Text(Inquiry(aspi, 1).HA_Identifier, 16), "scsi0           ");
  EXPECT_EQ(DeviceType(aspi, 3, 0).SRB_DeviceType, DTYPE_CDROM);
  EXPECT_EQ(DeviceType(aspi, 3, 9).SRB_DeviceType, 0);
  EXPECT_EQ(DeviceType(aspi, 1, 3).SRB_DeviceType, DTYPE_CDROM);
  EXPECT_EQ(DeviceType(aspi, 3, 1).SRB_Status, SS_NO_DEVICE);
  // The optical drive of host 2 is D:, the first letter of the machine's drives.
  SRB_GetDiskInfo disk = DiskInfo(aspi, 3, 0);
  EXPECT_EQ(disk.SRB_Status, SS_COMP);
  EXPECT_EQ(disk.SRB_Int13HDriveInfo, 'D' - 'A');
  EXPECT_EQ(DiskInfo(aspi, 1, 3).SRB_Status, SS_ERR);  // a drive without a letter

  Command inquiry(3, 0, kInquiry, 36);
  EXPECT_EQ(inquiry.Run(aspi), SS_COMP);
  EXPECT_EQ(Text(inquiry.buffer.data() + 8, 8), "LINUX CD");
  EXPECT_EQ(inquiry.buffer[20], 0xEE);  // past what the device sent
  Command ready(3, 0, kTestUnitReady, 0);
  EXPECT_EQ(ready.Run(aspi), SS_ERR);
  EXPECT_EQ(ready.srb.SRB_TargStat, 2);
  EXPECT_EQ(ready.srb.SenseArea[12], 0x3A);
  Command eject(3, 0, {0x1B, 0, 0, 0, 2, 0}, 0);
  EXPECT_EQ(eject.Run(aspi), SS_ERR);
  EXPECT_EQ(eject.srb.SRB_HaStat, HASTAT_TIMEOUT);
  // One for each execute request. The adapter, device type and disk queries above sent no command
  // to a device.
  EXPECT_EQ(hosts.commands.size(), 3u);

  // The device of channel 1 was put back at once; the others when they are found again.
  auto generic = [&] {
    // Gathers the closed generic devices and sorts them, so the order of closing does not matter.
    std::vector<int> fds;
    for (int fd : hosts.closes)
      if (fd >= FakeHosts::kFirstFd) fds.push_back(fd);
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  EXPECT_EQ(generic(), std::vector<int>{FakeHosts::kFirstFd + 2});
  hosts.Restore(aspi);
  // Each opened device is closed exactly once, sg2 included. Descriptor 104 is missing because tty
  // was not opened at all.
  EXPECT_EQ(generic(), (std::vector<int>{FakeHosts::kFirstFd, FakeHosts::kFirstFd + 1,
                                         FakeHosts::kFirstFd + 2, FakeHosts::kFirstFd + 3}));
}

}  // namespace corvane
