// The pass-through backend on a Linux drive asks what the disc says of itself over SG_IO;
// the kernel here answers each request as the virtual drive of a sheet does.
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/FakeKernel.h"
#include "cdrom/cdSPTI.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/SheetDisc.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

TEST(LinuxPassThrough, CatalogueIsrcsCdTextAndTheQSubChannelComeOverSgIo) {
  // The Linux drive takes D: before the sheet's disc is attached.
  testutil::TempDir root;
  std::filesystem::create_directories(root.File("dev"));
  testutil::WriteFile(root.File("dev/sr0"), {});
  FakeKernel kernel;
  platform::RescanOpticalDrives(root.Path());
  testutil::SheetDisc disc(testutil::kRichSheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  // If the sheet's disc had taken D, the reads below could reach it directly and never pass
  // through SG_IO.
  ASSERT_NE(disc.Letter(), 'D');
  auto drive = platform::VirtualDrive::FromCueSheet(disc.CuePath());
  std::vector<std::vector<uint8_t>> commands;
  // The handler holds drive and commands by reference, so both must outlive the last request sent
  // through the kernel.
  kernel.answers[SG_IO] = [&](void* arg) {
    auto& io = *static_cast<sg_io_hdr_t*>(arg);
    commands.emplace_back(io.cmdp, io.cmdp + io.cmd_len);
    auto answer = drive->Execute(io.cmdp, io.cmd_len, platform::VirtualDrive::Direction::In,
                                 static_cast<uint8_t*>(io.dxferp), io.dxfer_len);
    io.status = answer.status;
    // The residue is what was asked for less what came: a request for 100 bytes answered with 76
    // leaves 24.
    io.resid = int(io.dxfer_len - answer.transferred);
    if (answer.status) {
      // Fixed-format sense is 18 bytes in full, 8 plus the additional length of 10; these 14 reach
      // as far as ASC and ASCQ at offsets 12 and 13.
      const uint8_t sense[14] = {0x70,
                                 0,
                                 answer.sense.key,
                                 0,
                                 0,
                                 0,
                                 0,
                                 10,
                                 0,
                                 0,
                                 0,
                                 0,
                                 answer.sense.asc,
                                 answer.sense.ascq};
      std::copy_n(sense, std::min<size_t>(sizeof sense, io.mx_sb_len), io.sbp);
      io.sb_len_wr = uint8_t(std::min<size_t>(sizeof sense, io.mx_sb_len));
      io.driver_status = 0x08;
    }
    // The ioctl succeeds even when the drive refuses the command; the refusal travels in status
    // and the sense buffer.
    return 0;
  };

  {
    // The scope ends spti before the rescan below takes the fake tree's drive away.
    cdSPTI spti;
    ASSERT_EQ(spti.InitMe(), 0);
    ASSERT_EQ(spti.DeviceChar(0), "D");
    // The name is the INQUIRY fields of 8, 16 and 4 characters with their padding kept, joined by
    // single spaces.
    EXPECT_EQ(spti.DeviceName(0), "CORVANE  VIRTUAL CD-ROM   1.0 ");
    ASSERT_EQ(spti.SelectDevice(0), 0);
    std::string mcn, isrc;
    ASSERT_EQ(spti.ReadMCN(mcn), 0);
    EXPECT_EQ(mcn, "4006381333931");
    ASSERT_EQ(spti.ReadISRC(3, isrc), 0);
    EXPECT_EQ(isrc, "DEA123400003");
    cCDText text;
    ASSERT_EQ(spti.ReadCDText(text), 0);
    EXPECT_EQ(text.Text(cCDText::TITLE, 1), "A title long enough to run across four packs of text");
    EXPECT_EQ(text.Text(cCDText::PERFORMER, 2), "Gast ??");
    SubQ q;
    ASSERT_EQ(spti.ReadSubQ(160, q), 0);
    EXPECT_EQ(q.track, 2);
    EXPECT_EQ(q.absolute, 160);
  }
  platform::RescanOpticalDrives();
  // INQUIRY, then READ SUB-CHANNEL twice, READ TOC for the CD-Text twice, READ CD.
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[1][0], 0x42);
  EXPECT_EQ(commands[3][0], 0x43);
  EXPECT_EQ(commands[5][0], 0xBE);
}

}  // namespace corvane
