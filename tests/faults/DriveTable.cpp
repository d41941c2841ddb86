// Drive faults: what a host sees of a rip when the drive or the disc fails it. Each row
// rips track 1 of a disc of pseudo-random audio to WAV, with the fault put in before the rip
// or at its tenth block, and checks the events, the error's text and the file on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "corvane/CdAudio.h"
#include "corvane/DiscImage.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/TestDisc.h"
#include "platform/Mmc.h"
#include "platform/devices/DriveFaults.h"
#include "platform/devices/LinuxSyscalls.h"
#include "tests/faults/RipRig.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;
using platform::DriveFaults;

constexpr int32_t kSector = kCdSectorBytes;
constexpr int32_t kTrackSectors = 300;  // 4 s
constexpr int kMidway = 10;             // the Progress event a fault comes at

// The disc and the rip of one row.
struct Scene {
  testutil::AudioDisc disc{{size_t(kTrackSectors) * kSector, size_t(75) * kSector}};
  std::shared_ptr<DriveFaults> faults = disc.Faults();
  testutil::TempDir dir;
  std::string output = dir.File("track.wav");
  std::string bin = disc.CuePath().substr(0, disc.CuePath().size() - 4) + ".bin";
  int32_t Lba(int32_t sector) const { return disc.Start(1) + sector; }
};

// What the row must end in.
enum class End {
  Whole,    // Done, the file the whole track to the byte
  StopsAt,  // Error 6 at a sector with `reason`; the file holds the track up to it, exactly
  Refused,  // the error `text` before any block; no file made
};

struct Row {
  const char* name;
  std::function<void(Scene&)> before;  // the fault before the rip
  std::function<void(Scene&)> midway;  // the fault at the kMidway-th block
  End end;
  std::string text = {};  // StopsAt: the reason after the sector; Refused: the whole event
  // StopsAt: the sector of the track the error must name; -1 when it depends on how far the
  // rip had read when the fault came.
  int32_t sector = -1;
  corvane::eDriveAccess access = corvane::DRIVE_ACCESS_AUTO;
  std::chrono::milliseconds within = 5s;
  bool driveStays = true;  // the drive is there for a rip after the fault
};

// The system-call table with reads of the disc's BIN file failing with EIO from `offset`
// on, as a disk with bad blocks there gives; the real calls come back with the object. (A
// device-mapper error target under the file would be the disk itself, but this machine's
// kernel has no device-mapper: dmsetup finds no driver to talk to.)
class FailingDisk {
 public:
  FailingDisk(const std::string& bin, uint64_t offset) {
    std::printf("[ bad disk ] EIO from the system-call table's pread, from byte %llu of %s\n",
                static_cast<unsigned long long>(offset), bin.c_str());
    struct stat file {};
    ::stat(bin.c_str(), &file);
    dev_t device = file.st_dev;
    ino_t inode = file.st_ino;
    platform::Syscalls().pread = [device, inode, offset](int fd, void* into, size_t count,
                                                         off_t at) -> ssize_t {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode &&
          uint64_t(at) + count > offset) {
        errno = EIO;
        return -1;
      }
      return ::pread(fd, into, count, at);
    };
  }
  ~FailingDisk() { platform::Syscalls() = platform::RealSyscalls(); }
};

std::unique_ptr<FailingDisk> failing_disk;

const Row kRows[] = {
    // A sector that fails three times reads at the manager's last retry; one that fails
    // five times reads when the manager goes through the sectors one by one.
    {"SectorThatReadsAtTheLastRetry", [](Scene& s) { s.faults->FailSector(s.Lba(150), 3); },
     nullptr, End::Whole},
    {"SectorThatReadsSectorBySector", [](Scene& s) { s.faults->FailSector(s.Lba(150), 5); },
     nullptr, End::Whole},
    {"SectorThatNeverReads", [](Scene& s) { s.faults->FailSector(s.Lba(150)); }, nullptr,
     End::StopsAt, "the disc cannot be read there (unrecovered read error)", 150},
    {"FirstSectorThatNeverReads", [](Scene& s) { s.faults->FailSector(s.Lba(0)); }, nullptr,
     End::StopsAt, "the disc cannot be read there (unrecovered read error)", 0},
    {"LastSectorThatNeverReads", [](Scene& s) { s.faults->FailSector(s.Lba(kTrackSectors - 1)); },
     nullptr, End::StopsAt, "the disc cannot be read there (unrecovered read error)",
     kTrackSectors - 1},
    {"SectorThatNeverReadsOnTheIoControlPath", [](Scene& s) { s.faults->FailSector(s.Lba(150)); },
     nullptr, End::StopsAt, "the disc cannot be read there", 150, corvane::DRIVE_ACCESS_IOCTL},
    {"SectorThatNeverReadsOnTheAspiPath", [](Scene& s) { s.faults->FailSector(s.Lba(150)); },
     nullptr, End::StopsAt, "the disc cannot be read there (unrecovered read error)", 150,
     corvane::DRIVE_ACCESS_ASPI},
    {"TrayOpenedDuringTheRip", nullptr, [](Scene& s) { s.faults->OpenTray(); }, End::StopsAt,
     "the drive's tray is open"},
    {"TrayOpenedDuringTheRipOnTheIoControlPath", nullptr, [](Scene& s) { s.faults->OpenTray(); },
     End::StopsAt, "there is no disc in the drive, or it is not ready", -1,
     corvane::DRIVE_ACCESS_IOCTL},
    {"TrayOpenedDuringTheRipOnTheAspiPath", nullptr, [](Scene& s) { s.faults->OpenTray(); },
     End::StopsAt, "the drive's tray is open", -1, corvane::DRIVE_ACCESS_ASPI},
    {"TrayOpenBeforeTheRip", [](Scene& s) { s.faults->OpenTray(); }, nullptr, End::Refused,
     "Error 3 Could not open: 1: the drive's tray is open"},
    {"DriveNotReady", [](Scene& s) { s.faults->StayNotReady(mmc::kNotReady); }, nullptr,
     End::Refused, "Error 3 Could not open: 1: the drive is not ready"},
    {"DriveNotReadyDuringTheRip", nullptr,
     [](Scene& s) { s.faults->StayNotReady(mmc::kNotReady); }, End::StopsAt,
     "the drive is not ready"},
    // A drive that is still spinning up answers so a few times; the manager's retries
    // outlast them.
    {"DriveBecomingReadyDuringTheRip", nullptr,
     [](Scene& s) { s.faults->AnswerNext(2, mmc::kBecomingReady); }, End::Whole},
    {"MediumChangedDuringTheRip", nullptr, [](Scene& s) { s.faults->ChangeMedium(); }, End::StopsAt,
     "the disc was changed"},
    {"MediumChangedDuringTheRipOnTheAspiPath", nullptr, [](Scene& s) { s.faults->ChangeMedium(); },
     End::StopsAt, "the disc was changed", -1, corvane::DRIVE_ACCESS_ASPI},
    // Slower than the pass-through's time-out of 5 s: the first command that times out ends
    // the rip, without waiting through the retries too.
    {"DriveTooSlowForItsCommands", nullptr, [](Scene& s) { s.faults->SetDelay(5500ms); },
     End::StopsAt, "the drive did not answer within 5 s", -1, corvane::DRIVE_ACCESS_AUTO, 8s},
    {"DriveThatStopsAnswering", nullptr, [](Scene& s) { s.faults->HoldCommands(); }, End::StopsAt,
     "the drive did not answer within 5 s", -1, corvane::DRIVE_ACCESS_AUTO, 8s},
    {"DriveThatStopsAnsweringOnTheAspiPath", nullptr, [](Scene& s) { s.faults->HoldCommands(); },
     End::StopsAt, "the drive did not answer within 5 s", -1, corvane::DRIVE_ACCESS_ASPI, 8s},
    // The drive holds the image's files open: what goes on the disk does not reach the rip.
    {"ImageRemovedDuringTheRip", nullptr,
     [](Scene& s) {
       std::filesystem::remove(s.bin);
       std::filesystem::remove(s.disc.CuePath());
     },
     End::Whole},
    // The host lets the image go while the rip has the drive open: the drive lives on
    // until the rip lets it go.
    {"ImageDetachedDuringTheRip",
     nullptr,
     [](Scene& s) { corvane::DetachDiscImage(s.disc.Letter()); },
     End::Whole,
     {},
     -1,
     corvane::DRIVE_ACCESS_AUTO,
     5s,
     false},
    {"ImageShrunkDuringTheRip", nullptr,
     [](Scene& s) { std::filesystem::resize_file(s.bin, uint64_t(s.Lba(200)) * kSector); },
     End::StopsAt, "the disc cannot be read there (unrecovered read error)", 200},
    {"ImageOnADiskWithBadBlocks",
     [](Scene& s) {
       failing_disk = std::make_unique<FailingDisk>(s.bin, uint64_t(s.Lba(120)) * kSector);
     },
     nullptr, End::StopsAt, "the disc cannot be read there (unrecovered read error)", 120},
    {"ImageOnADiskThatFailsDuringTheRip", nullptr,
     [](Scene& s) { failing_disk = std::make_unique<FailingDisk>(s.bin, 0); }, End::StopsAt,
     "the disc cannot be read there (unrecovered read error)"},
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Drive : public testing::TestWithParam<Row> {
 protected:
  void TearDown() override { failing_disk.reset(); }
};

TEST_P(Drive, Row) {
  const Row& row = GetParam();
  Scene scene;
  ASSERT_TRUE(scene.faults);
  testutil::RipRig rig(scene.disc.Letter(), row.access);
  if (row.before) row.before(scene);
  rig.onProgress = [&](int count) {
    if (count == kMidway && row.midway) row.midway(scene);
  };
  {
    // A command that never returns holds the rip inside a call, out of the loop's reach.
    testutil::Watchdog watchdog(row.name, row.within + 15s);
    rig.Rip(1, corvane::CONVERT_TO_WAV, scene.output, row.within + 10s);
  }
  EXPECT_LE(rig.Took(), row.within) << "the rip took " << rig.Took().count() << " ms";
  scene.faults->Clear();
  failing_disk.reset();

  const std::vector<uint8_t>& track = scene.disc.Track(1);
  std::vector<std::string> ends = rig.Ends();
  ASSERT_EQ(ends.size(), 1u) << testing::PrintToString(ends);
  const std::string& end = ends[0];
  switch (row.end) {
    case End::Whole: {
      EXPECT_EQ(end, "Done");
      std::vector<uint8_t> data = testutil::WavDataChunk(scene.output);
      EXPECT_EQ(data.size(), track.size());
      EXPECT_TRUE(data == track) << "the file differs from the disc";
      break;
    }
    case End::StopsAt: {
      const std::string head = "Error 6 Read error at sector ";
      ASSERT_EQ(end.rfind(head, 0), 0u) << end;
      int32_t lba = std::stoi(end.substr(head.size()));
      int32_t sector = lba - scene.disc.Start(1);
      if (row.sector >= 0) {
        EXPECT_EQ(sector, row.sector) << end;
      }
      EXPECT_GE(sector, 0);
      EXPECT_LT(sector, kTrackSectors);
      EXPECT_EQ(end, head + std::to_string(lba) + " (Track 1): " + row.text);
      // What came before the sector is in the file, to the byte, and a header that says so.
      std::vector<uint8_t> data = testutil::WavDataChunk(scene.output);
      EXPECT_EQ(data.size(), size_t(sector) * kSector);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), track.begin()))
          << "the file is no beginning of the track";
      break;
    }
    case End::Refused:
      EXPECT_EQ(end, row.text);
      EXPECT_EQ(rig.Progresses(), 0);
      EXPECT_FALSE(std::filesystem::exists(scene.output));
      break;
  }
  // Once the fault is gone the drive serves the next rip as it served the first.
  if (!row.driveStays) return;
  rig.onProgress = nullptr;
  rig.Control()->ConvertLengthSec(1);
  EXPECT_EQ(rig.Rip(1, corvane::CONVERT_TO_WAV, scene.dir.File("again.wav")), "Done");
  std::vector<uint8_t> again = testutil::WavDataChunk(scene.dir.File("again.wav"));
  EXPECT_TRUE(again == std::vector<uint8_t>(track.begin(), track.begin() + 176400));
}

INSTANTIATE_TEST_SUITE_P(Faults, Drive, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

}  // namespace corvane
