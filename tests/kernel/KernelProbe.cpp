// corvane_kernel_probe: runs inside the kernel test's virtual machine. Each command drives
// one path of the drive code against the kernel's /dev/sr0 (D:) and prints what came back,
// so that the checks can compare it with the disc image and with what our faked kernel
// assumes:
//   address            the SCSI address (IOCTL_SCSI_GET_ADDRESS)
//   toc                the table of contents by the CD-ROM request, as toc --json prints it
//   read TRACK         a track's raw sectors by the CD-ROM raw read, to standard output
//   tracks WAY DIR     every audio track into DIR/N.pcm, in one process: WAY "pass-through"
//                      reads as `corvane read` does (the CD audio source over the drive
//                      manager), "raw" by the CD-ROM raw read
//   geometry | eject | load | unit-ready    one request each, and its outcome
//   change MAILBOX K   disc K goes in while the pass-through backend holds the drive open;
//                      then its table of contents, as toc --json prints it
//   sgio HEX...        one command block straight through SG_IO: every field it answers
//   drive-status       CDROM_DRIVE_STATUS straight from the kernel
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdSPTI.h"
#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"
#include "source/DecAudioCD.h"

using namespace corvane;

namespace {

constexpr const char* kDevice = "/dev/sr0";

HANDLE OpenDrive() {
  HANDLE h = CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "probe: D: does not open (error %u)\n", GetLastError());
    std::exit(1);
  }
  return h;
}

// Prints "ok" or "error N" for one request; answers whether it succeeded.
bool Report(BOOL ok) {
  if (ok)
    std::printf("ok\n");
  else
    std::printf("error %u\n", GetLastError());
  return ok;
}

struct Track {
  int number;
  bool audio;
  int32_t start;
};

std::string TocJson(const std::vector<Track>& tracks, int32_t leadout) {
  std::string out = "{\"tracks\": [";
  for (size_t i = 0; i < tracks.size(); ++i) {
    int32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : leadout;
    char row[160];
    std::snprintf(row, sizeof row,
                  "%s{\"number\": %d, \"type\": \"%s\", \"start_lba\": %d, \"length_sectors\": %d}",
                  i ? ", " : "", tracks[i].number, tracks[i].audio ? "audio" : "data",
                  tracks[i].start, end - tracks[i].start);
    out += row;
  }
  return out + "], \"leadout_lba\": " + std::to_string(leadout) + "}";
}

// The table by the CD-ROM request; the addresses come in MSF form.
bool IoctlToc(HANDLE h, std::vector<Track>& tracks, int32_t& leadout) {
  CDROM_TOC toc{};
  uint32_t returned = 0;
  if (!DeviceIoControl(h, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc, &returned, nullptr))
    return false;
  int entries = toc.LastTrack - toc.FirstTrack + 2;
  for (int i = 0; i < entries; ++i) {
    const TRACK_DATA& t = toc.TrackData[i];
    int32_t lba = FramesOfMsf(t.Address[1], t.Address[2], t.Address[3]) - kCdLeadInFrames;
    if (t.TrackNumber == mmc::kLeadOutTrack)
      leadout = lba;
    else
      tracks.push_back({t.TrackNumber, (t.ControlAdr & mmc::kControlDataTrack) == 0, lba});
  }
  return true;
}

int Toc() {
  HANDLE h = OpenDrive();
  std::vector<Track> tracks;
  int32_t leadout = 0;
  if (!IoctlToc(h, tracks, leadout)) return Report(false), 1;
  std::printf("%s\n", TocJson(tracks, leadout).c_str());
  return 0;
}

int RawTrack(HANDLE h, const std::vector<Track>& tracks, int32_t leadout, int number, FILE* out) {
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].number != number) continue;
    int32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : leadout;
    constexpr int32_t kSectors = 4;  // as the drive manager reads
    std::vector<uint8_t> buffer(kSectors * kCdSectorBytes);
    for (int32_t lba = tracks[i].start; lba < end; lba += kSectors) {
      int32_t n = std::min(kSectors, end - lba);
      RAW_READ_INFO info{int64_t(lba) * mmc::kUserDataBytes, uint32_t(n), CDDA};
      uint32_t returned = 0;
      if (!DeviceIoControl(h, IOCTL_CDROM_RAW_READ, &info, sizeof info, buffer.data(),
                           uint32_t(n * kCdSectorBytes), &returned, nullptr)) {
        std::fprintf(stderr, "probe: raw read at %d failed (error %u, %u bytes)\n", lba,
                     GetLastError(), returned);
        return 1;
      }
      std::fwrite(buffer.data(), 1, returned, out);
    }
    return 0;
  }
  std::fprintf(stderr, "probe: no track %d\n", number);
  return 1;
}

int Read(int number) {
  HANDLE h = OpenDrive();
  std::vector<Track> tracks;
  int32_t leadout = 0;
  if (!IoctlToc(h, tracks, leadout)) return Report(false), 1;
  return RawTrack(h, tracks, leadout, number, stdout);
}

// A track as the tool's read takes it: the stream of the CD audio source.
int StreamTrack(DecAudioCD& cd, int number, FILE* out) {
  if (cd.OpenSource(number) != STRM_OK) {
    std::fprintf(stderr, "probe: track %d does not open\n", number);
    return 1;
  }
  std::vector<uint8_t> buffer(88200);
  int32_t code = STRM_OK;
  while (code == STRM_OK) {
    int32_t got = 0;
    code = cd.Read(buffer.data(), int32_t(buffer.size()), got);
    std::fwrite(buffer.data(), 1, size_t(got), out);
  }
  cd.CloseSource();
  if (code == STRM_END) return 0;
  std::fprintf(stderr, "probe: track %d: read error at sector %d\n", number, cd.ReadErrorSector());
  return 1;
}

int Tracks(const std::string& way, const std::string& dir) {
  HANDLE h = OpenDrive();
  std::vector<Track> tracks;
  int32_t leadout = 0;
  if (!IoctlToc(h, tracks, leadout)) return Report(false), 1;
  DecAudioCD cd;
  if (way == "pass-through" && !cd.SelectDevice(0)) {
    std::fprintf(stderr, "probe: no drive for the CD audio source\n");
    return 1;
  }
  int failed = 0;
  for (const Track& t : tracks) {
    if (!t.audio) continue;
    std::string path = dir + "/" + std::to_string(t.number) + ".pcm";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return std::perror(path.c_str()), 1;
    failed |= way == "pass-through" ? StreamTrack(cd, t.number, out)
                                    : RawTrack(h, tracks, leadout, t.number, out);
    std::fclose(out);
  }
  return failed;
}

int Simple(uint32_t code) {
  HANDLE h = OpenDrive();
  DISK_GEOMETRY geometry{};
  uint32_t returned = 0;
  bool out = code == IOCTL_DISK_GET_DRIVE_GEOMETRY;
  BOOL ok = DeviceIoControl(h, code, nullptr, 0, out ? &geometry : nullptr,
                            out ? sizeof geometry : 0, &returned, nullptr);
  if (ok && out)
    std::printf("ok %lld cylinders, %u bytes a sector\n", (long long)geometry.Cylinders,
                geometry.BytesPerSector);
  else
    Report(ok);
  return 0;
}

int Address() {
  HANDLE h = OpenDrive();
  SCSI_ADDRESS a{};
  uint32_t returned = 0;
  if (!DeviceIoControl(h, IOCTL_SCSI_GET_ADDRESS, &a, sizeof a, &a, sizeof a, &returned, nullptr))
    return Report(false), 1;
  std::printf("port %u path %u target %u lun %u\n", a.PortNumber, a.PathId, a.TargetId, a.Lun);
  return 0;
}

// TEST UNIT READY through our pass-through request: status and sense as the caller sees them.
int UnitReady() {
  HANDLE h = OpenDrive();
  struct {
    SCSI_PASS_THROUGH_DIRECT spt;
    uint8_t sense[32];
  } r{};
  r.spt.Length = sizeof r.spt;
  r.spt.CdbLength = 6;
  r.spt.SenseInfoLength = 18;
  r.spt.DataIn = SCSI_IOCTL_DATA_IN;
  r.spt.TimeOutValue = 5;
  r.spt.SenseInfoOffset = sizeof r.spt;
  uint32_t returned = 0;
  if (!DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned,
                       nullptr))
    return Report(false), 1;
  std::printf("status %u sense %x/%02x/%02x\n", r.spt.ScsiStatus, r.sense[2] & 0x0F, r.sense[12],
              r.sense[13]);
  return 0;
}

std::string Ask(const std::string& mailbox, const std::string& request) {
  std::string tmp = mailbox + "/request.tmp";
  std::ofstream(tmp) << request << "\n";
  std::rename(tmp.c_str(), (mailbox + "/request").c_str());
  std::string reply;
  for (int i = 0; i < 200 && reply.empty(); ++i) {
    std::ifstream in(mailbox + "/reply");
    if (in && std::getline(in, reply)) {
      in.close();
      std::remove((mailbox + "/reply").c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return reply;
}

int Change(const std::string& mailbox, const std::string& disc) {
  cdSPTI spti;
  if (spti.InitMe() != CDACCESS_OK || spti.SelectDevice(0) != CDACCESS_OK) {
    std::fprintf(stderr, "probe: no drive\n");
    return 1;
  }
  std::string reply = Ask(mailbox, "insert " + disc);
  if (reply != "ok") {
    std::fprintf(stderr, "probe: the target answered \"%s\"\n", reply.c_str());
    return 1;
  }
  cTOCRef toc;
  if (spti.GetTOC(toc) != CDACCESS_OK || !toc) {
    const SCSIResult& r = spti.LastResult();
    std::fprintf(stderr, "probe: READ TOC failed, sense %x/%02x/%02x\n", r[3] & 0x0F, r[13], r[14]);
    return 1;
  }
  std::vector<Track> tracks;
  for (int32_t i = 1; i < toc->TrackCount(); ++i)
    tracks.push_back(
        {toc->Track(i)->TrackNumber(), toc->Track(i)->IsAudio(), toc->Track(i)->StartLBA()});
  std::printf("%s\n", TocJson(tracks, toc->Track(toc->TrackCount())->StartLBA()).c_str());
  return 0;
}

int SgIo(const std::vector<std::string>& hex) {
  int fd = ::open(kDevice, O_RDWR | O_NONBLOCK);
  if (fd < 0) return std::perror(kDevice), 1;
  std::vector<uint8_t> cdb;
  for (const std::string& h : hex) cdb.push_back(uint8_t(std::stoul(h, nullptr, 16)));
  std::vector<uint8_t> data(64 * 1024, 0);
  uint8_t sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = uint8_t(cdb.size());
  io.cmdp = cdb.data();
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.dxferp = data.data();
  io.dxfer_len = uint32_t(data.size());
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = 5000;
  int result = ::ioctl(fd, SG_IO, &io);
  std::printf("result %d%s status %u masked %u host %u driver %u resid %d sb_len %u info %u",
              result, result < 0 ? (" (" + std::string(std::strerror(errno)) + ")").c_str() : "",
              io.status, io.masked_status, io.host_status, io.driver_status, io.resid, io.sb_len_wr,
              io.info);
  if (io.sb_len_wr)
    std::printf(" sense %02x %x/%02x/%02x", sense[0], sense[2] & 0x0F, sense[12], sense[13]);
  std::printf("\n");
  ::close(fd);
  return 0;
}

int DriveStatus() {
  int fd = ::open(kDevice, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::perror(kDevice), 1;
  int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  std::printf("%d\n", status);
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command = args.empty() ? "" : args[0];
  if (command == "address") return Address();
  if (command == "toc") return Toc();
  if (command == "read" && args.size() == 2) return Read(std::stoi(args[1]));
  if (command == "tracks" && args.size() == 3) return Tracks(args[1], args[2]);
  if (command == "geometry") return Simple(IOCTL_DISK_GET_DRIVE_GEOMETRY);
  if (command == "eject") return Simple(IOCTL_DISK_EJECT_MEDIA);
  if (command == "load") return Simple(IOCTL_DISK_LOAD_MEDIA);
  if (command == "unit-ready") return UnitReady();
  if (command == "change" && args.size() == 3) return Change(args[1], args[2]);
  if (command == "sgio" && args.size() > 1) return SgIo({args.begin() + 1, args.end()});
  if (command == "drive-status") return DriveStatus();
  std::fprintf(stderr,
               "usage: corvane_kernel_probe address | toc | read TRACK | tracks WAY DIR | geometry "
               "| eject | load |"
               " unit-ready | change MAILBOX DISC | sgio HEX... | drive-status\n");
  return 2;
}
