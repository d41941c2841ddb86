// The pass-through backend asks the drive what the disc says of itself: CD-Text, the
// catalogue number, ISRCs and the Q sub-channel of a block, with the command blocks a real
// drive takes, and reads the answers with the shared readers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cdrom/cdSPTI.h"
#include "fixtures/DiscInfoSheets.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/RecordingDrive.h"
#include "fixtures/SheetDisc.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using testutil::RecordingDrive;
using testutil::ScsiAnswer;

namespace {

constexpr cCDText::Kind kKinds[] = {cCDText::TITLE,    cCDText::PERFORMER, cCDText::SONGWRITER,
                                    cCDText::COMPOSER, cCDText::ARRANGER,  cCDText::MESSAGE,
                                    cCDText::DISC_ID,  cCDText::UPC_ISRC};

std::map<std::pair<int, int>, std::string> TextsOf(const cCDText& text, int last) {
  // Keyed by kind and track, where track 0 is the disc as a whole. Empty texts are left out, so
  // comparing two maps finds a text that is missing as well as one too many.
  std::map<std::pair<int, int>, std::string> texts;
  for (cCDText::Kind kind : kKinds)
    for (int track = 0; track <= last; ++track)
      if (std::string t = text.Text(kind, track); !t.empty()) texts[{kind, track}] = t;
  return texts;
}

// The backend with the drive at `letter` selected.
void Select(cdSPTI& spti, char letter) {
  ASSERT_EQ(spti.InitMe(), 0);
  // Looked up by letter because the index depends on which other drives are attached.
  for (int32_t i = 0; i < spti.DeviceCount(); ++i) {
    if (spti.DeviceChar(i) == std::string(1, letter)) {
      ASSERT_EQ(spti.SelectDevice(i), 0);
    }
  }
}

// A drive that answers as `disc` does, unless `instead` answers first; it records every
// command block.
RecordingDrive::Script AnswerAs(std::shared_ptr<platform::VirtualDrive> disc,
                                std::function<std::optional<ScsiAnswer>(const Bytes&)> instead) {
  // The lambda copies `disc` and `instead`, so the virtual disc lives as long as the drive that
  // answers for it. An empty `instead` lets each command through; one that returns nullopt does so
  // for that command alone.
  return [=](const Bytes& cdb) {
    if (instead)
      if (std::optional<ScsiAnswer> a = instead(cdb)) return *a;
    Bytes data(1 << 20);
    auto answer = disc->Execute(cdb.data(), cdb.size(), platform::VirtualDrive::Direction::In,
                                data.data(), uint32_t(data.size()));
    ScsiAnswer a;
    a.status = answer.status;
    // Sense data is added only when the status is not 0: fixed format with 0x70 first, the key in
    // byte 2, asc in byte 12 and ascq in byte 13.
    if (answer.status)
      a.sense = {0x70,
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
    // The buffer starts at 1 MiB, so it must be cut to what the disc sent, or the reply would end
    // in a long run of zeros.
    data.resize(answer.transferred);
    a.data = data;
    return a;
  };
}

ScsiAnswer CheckCondition(uint8_t key, uint8_t asc) {
  ScsiAnswer a;
  a.status = 2;
  a.sense = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
  return a;
}

}  // namespace

TEST(cdSPTIDiscInfo, ReadsTheCdTextCatalogueAndIsrcsOfTheDisc) {
  testutil::SheetDisc disc(testutil::kRichSheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  cdSPTI spti;
  Select(spti, disc.Letter());
  cCDText text;
  ASSERT_EQ(spti.ReadCDText(text), 0);
  EXPECT_EQ(TextsOf(text, 3), testutil::RichSheetTexts());
  std::string mcn, isrc;
  ASSERT_EQ(spti.ReadMCN(mcn), 0);
  EXPECT_EQ(mcn, "4006381333931");
  // Track 2 has no ISRC, which is success with an empty text. `isrc` still holds track 1's code at
  // that moment, so the check also shows that the call clears it.
  for (auto [track, expected] : {std::pair{1, "DEA123400001"}, {2, ""}, {3, "DEA123400003"}}) {
    ASSERT_EQ(spti.ReadISRC(uint8_t(track), isrc), 0);
    EXPECT_EQ(isrc, expected) << track;
  }
}

TEST(cdSPTIDiscInfo, ADiscThatSaysNothingGivesEmptyAnswers) {
  testutil::PatternDisc disc;
  cdSPTI spti;
  Select(spti, disc.Letter());
  cCDText text;
  // Filled beforehand so that an empty result proves that the calls wrote it.
  std::string mcn = "x", isrc = "x";
  EXPECT_EQ(spti.ReadCDText(text), 0);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(spti.ReadMCN(mcn), 0);
  EXPECT_EQ(mcn, "");
  EXPECT_EQ(spti.ReadISRC(2, isrc), 0);
  EXPECT_EQ(isrc, "");
}

TEST(cdSPTIDiscInfo, ReadsTheQSubChannelOfABlock) {
  testutil::SheetDisc disc(testutil::kGapSheet,
                           testutil::PatternBytes(size_t(testutil::kGapSheetBinBlocks) * 2352, 3));
  cdSPTI spti;
  Select(spti, disc.Letter());
  SubQ q;
  ASSERT_EQ(spti.ReadSubQ(1274, q), 0);
  // Block 1274 lies in the gap before track 4's index 1, so the Q data already names track 4, with
  // index 0.
  EXPECT_EQ(q.track, 4);
  EXPECT_EQ(q.index, 0);
  EXPECT_EQ(q.absolute, 1274);
  ASSERT_EQ(spti.ReadSubQ(2300, q), 0);
  EXPECT_EQ(q.index, 2);
  // The catalogue number's frame; the lead-out cannot be read.
  EXPECT_EQ(spti.ReadSubQ(1250, q), CDACCESS_READ_FAILED);
  EXPECT_EQ(spti.ReadSubQ(2550, q), CDACCESS_READ_FAILED);
}

TEST(cdSPTIDiscInfo, CommandBlocksAreByteExact) {
  testutil::SheetDisc disc(testutil::kRichSheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  auto drive = std::make_shared<RecordingDrive>(
      AnswerAs(platform::VirtualDrive::FromCueSheet(disc.CuePath()), {}));
  testutil::AttachedDrive attached(drive, 'R');
  cdSPTI spti;
  Select(spti, 'R');
  cCDText text;
  std::string code;
  SubQ q;
  struct Row {
    const char* name;
    std::function<void()> call;
    std::vector<Bytes> cdbs;
    uint32_t lastTransfer;
  };
  // CD-Text needs two commands: the first asks for the 4-byte header, the second for the full 526
  // bytes, 0x020E in bytes 7 and 8. The Q row asks for block 0x0102, high byte first, and takes
  // one sector with its Q bytes, 2,352 + 16 = 2,368.
  const Row rows[] = {
      // The header tells how much to ask for: the sheet's texts take 7 title packs, 3 of
      // performers, 3 of songwriters, 2 of composers, 2 of arrangers, 3 of messages, 1 each
      // of disc id and genre, 4 of UPC and ISRCs, and 3 size packs: 4 + 29 x 18 bytes.
      {"CD-Text",
       [&] { spti.ReadCDText(text); },
       {{0x43, 0, 5, 0, 0, 0, 0, 0, 4, 0}, {0x43, 0, 5, 0, 0, 0, 0, 0x02, 0x0E, 0}},
       526},
      {"catalogue number",
       [&] { spti.ReadMCN(code); },
       {{0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}},
       24},
      {"ISRC", [&] { spti.ReadISRC(3, code); }, {{0x42, 0, 0x40, 3, 0, 0, 3, 0, 24, 0}}, 24},
      {"Q of a block",
       [&] { spti.ReadSubQ(0x0102, q); },
       {{0xBE, 0, 0, 0, 0x01, 0x02, 0, 0, 1, 0xF8, 0x02, 0}},
       2368},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    drive->requests.clear();
    row.call();
    ASSERT_EQ(drive->requests.size(), row.cdbs.size());
    for (size_t i = 0; i < row.cdbs.size(); ++i) EXPECT_EQ(drive->requests[i].cdb, row.cdbs[i]);
    EXPECT_EQ(drive->requests.back().sptd.DataTransferLength, row.lastTransfer);
  }
  // The call in the first row filled `text`, so the answer is checked as well as the commands.
  EXPECT_EQ(TextsOf(text, 3), testutil::RichSheetTexts());
}

TEST(cdSPTIDiscInfo, ADriveThatTurnsCdTextAwayAsIllegalHasNone) {
  testutil::SheetDisc disc(testutil::kRichSheet,
                           testutil::PatternBytes(size_t(testutil::kRichSheetBlocks) * 2352, 7));
  auto virtualDrive = platform::VirtualDrive::FromCueSheet(disc.CuePath());
  struct Row {
    const char* what;
    ScsiAnswer answer;
    int32_t code;
  };
  // A drive that rejects the command as illegal does not know CD-Text, so the result is success
  // with no text. Not ready and medium error say nothing about whether the disc has texts and stay
  // failures.
  for (const Row& row : {Row{"invalid field", CheckCondition(0x05, 0x24), CDACCESS_OK},
                         Row{"not ready", CheckCondition(0x02, 0x04), CDACCESS_FAILED},
                         Row{"medium error", CheckCondition(0x03, 0x11), CDACCESS_FAILED}}) {
    SCOPED_TRACE(row.what);
    auto drive = std::make_shared<RecordingDrive>(
        AnswerAs(virtualDrive, [&](const Bytes& cdb) -> std::optional<ScsiAnswer> {
          // Only the CD-Text form of command 0x43, format 5, is replaced; a request for the
          // ordinary table still reaches the virtual disc.
          if (cdb[0] == 0x43 && cdb[2] == 5) return row.answer;
          if (cdb[0] == 0x42) return row.answer;
          return std::nullopt;
        }));
    testutil::AttachedDrive attached(drive, 'R');
    cdSPTI spti;
    Select(spti, 'R');
    cCDText text = cCDText::FromPacks(nullptr, 0);
    EXPECT_EQ(spti.ReadCDText(text), row.code);
    EXPECT_TRUE(text.Empty());
    // The catalogue number and the ISRC have no such excuse.
    std::string code = "x";
    EXPECT_EQ(spti.ReadMCN(code), CDACCESS_FAILED);
    // Cleared on failure too: the old "x" must not pass for a catalogue number.
    EXPECT_EQ(code, "");
    EXPECT_EQ(spti.ReadISRC(1, code), CDACCESS_FAILED);
  }
}

TEST(cdSPTIDiscInfo, NothingIsSentWithoutASelectedDrive) {
  auto drive = std::make_shared<RecordingDrive>([](const Bytes&) { return ScsiAnswer{}; });
  testutil::AttachedDrive attached(drive, 'R');
  cdSPTI spti;
  ASSERT_EQ(spti.InitMe(), 0);
  // Clearing here leaves out whatever set-up may have sent, so the list holds only what the four
  // calls below cause.
  drive->requests.clear();
  cCDText text;
  std::string code;
  SubQ q;
  EXPECT_EQ(spti.ReadCDText(text), CDACCESS_NO_DRIVE);
  EXPECT_EQ(spti.ReadMCN(code), CDACCESS_NO_DRIVE);
  EXPECT_EQ(spti.ReadISRC(1, code), CDACCESS_NO_DRIVE);
  EXPECT_EQ(spti.ReadSubQ(0, q), CDACCESS_NO_DRIVE);
  // The drive is attached and would answer, so an empty list shows that the refusal comes before
  // any command is sent.
  EXPECT_TRUE(drive->requests.empty());
}

}  // namespace corvane
