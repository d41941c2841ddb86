// The CUE sheet reader and the disc it makes. Input: a sheet, then (after a NUL byte) the
// bytes of "side.dat", which the sheet may name as a WAVE or BINARY file or as its
// CDTEXTFILE. Beside them lie "audio.bin" (300 sectors) and "audio.wav" (75 sectors).
//
// A sheet that loads must make a disc whose layout holds together, and a virtual drive
// with that disc must tell the sheet's tracks, texts, catalogue number and ISRCs back
// through its table of contents, its CD-Text and its sub-channel.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "cdrom/cCDText.h"
#include "cdrom/cTOC.h"
#include "cdrom/mdlSubChannel.h"
#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/CueSheet.h"
#include "platform/devices/VirtualDisc.h"
#include "platform/devices/VirtualDrive.h"
#include "support/Check.h"
#include "support/DiscFiles.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

namespace corvane {

namespace fuzz {

namespace {

using platform::CueSheet;
using platform::VirtualDisc;
using platform::VirtualDrive;
using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes Block(const std::array<uint8_t, N>& cdb) {
  return Bytes(cdb.begin(), cdb.end());
}

// The sheet's layout: extents end to end from block 0 to the lead-out, each within its
// file; tracks in order, each inside the disc, its indexes rising.
void CheckLayout(const CueSheet& sheet) {
  const auto& tracks = sheet.Tracks();
  FUZZ_CHECK(!tracks.empty());
  int32_t block = 0;
  for (const CueSheet::Extent& e : sheet.Extents()) {
    FUZZ_CHECK(e.lba == block && e.sectors > 0);
    if (e.file >= 0) {
      FUZZ_CHECK(size_t(e.file) < sheet.Files().size());
      FUZZ_CHECK(e.fileSector >= 0 &&
                 e.fileSector + e.sectors <= sheet.Files()[size_t(e.file)].sectors);
    }
    block += e.sectors;
  }
  FUZZ_CHECK(block == sheet.Leadout());
  for (size_t i = 0; i < tracks.size(); ++i) {
    const CueSheet::Track& t = tracks[i];
    FUZZ_CHECK(t.number >= 1 && t.number <= 99);
    if (i > 0) FUZZ_CHECK(t.number == tracks[i - 1].number + 1 && t.begin >= tracks[i - 1].start);
    FUZZ_CHECK(!t.indexes.empty() && t.start == t.indexes.front());
    FUZZ_CHECK(t.begin >= 0 && t.begin <= t.start && t.start < sheet.Leadout());
    FUZZ_CHECK(std::is_sorted(t.indexes.begin(), t.indexes.end()));
    FUZZ_CHECK(&sheet.TrackOf(t.start) == &t);
    FUZZ_CHECK(CueSheet::IndexOf(t, t.start) == 1);
  }
}

VirtualDrive::Answer Send(VirtualDrive& drive, const Bytes& cdb, Bytes& reply) {
  return drive.Execute(cdb.data(), cdb.size(), VirtualDrive::Direction::In, reply.data(),
                       uint32_t(reply.size()));
}

bool Printable(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The table of contents gives every track's start and the lead-out.
void CheckToc(VirtualDrive& drive, const CueSheet& sheet) {
  Bytes reply(4 + 8 * 100);
  Bytes cdb = Block(mmc::ReadTocBlock(false, mmc::kTocFormatToc, 0, uint16_t(reply.size())));
  VirtualDrive::Answer answer = Send(drive, cdb, reply);
  FUZZ_CHECK(answer.status == mmc::kStatusGood && answer.transferred >= 12);
  const auto& tracks = sheet.Tracks();
  cTOC toc;
  toc.TrackCount(reply[3] + 1);
  FUZZ_CHECK(reply[2] == tracks.front().number && reply[3] == tracks.back().number);
  for (size_t i = 0; i <= tracks.size(); ++i) toc.AddDescriptor(&reply[4 + 8 * i]);
  for (const CueSheet::Track& t : tracks) {
    FUZZ_CHECK(toc.HoldsTrack(t.number));
    FUZZ_CHECK(toc.Track(t.number)->StartLBA() == t.start);
    FUZZ_CHECK(toc.Track(t.number)->IsAudio() == (t.mode == CueSheet::TrackMode::Audio));
  }
  FUZZ_CHECK(toc.Track(toc.TrackCount())->StartLBA() == sheet.Leadout());
}

// The sheet's plain texts come back from the CD-Text as they were written.
void CheckCdText(VirtualDrive& drive, const CueSheet& sheet) {
  Bytes reply(0xFFFF);
  Bytes cdb = Block(mmc::ReadTocBlock(false, mmc::kTocFormatCdText, 0, 0xFFFF));
  VirtualDrive::Answer answer = Send(drive, cdb, reply);
  FUZZ_CHECK(answer.status == mmc::kStatusGood && answer.transferred >= 4);
  cCDText text = cCDText::FromReply(reply.data(), answer.transferred);
  if (!sheet.CdTextFile().empty()) {
    for (int track = 0; track <= 99; ++track) text.Text(cCDText::TITLE, track);
    return;
  }
  FUZZ_CHECK(text.BadPacks() == 0);
  // The genre goes as a code and DISC_ID and the codes stay ASCII: the six free texts.
  constexpr std::array<std::pair<CueSheet::Text, cCDText::Kind>, 6> kKinds = {{
      {CueSheet::Text::Title, cCDText::TITLE},
      {CueSheet::Text::Performer, cCDText::PERFORMER},
      {CueSheet::Text::Songwriter, cCDText::SONGWRITER},
      {CueSheet::Text::Composer, cCDText::COMPOSER},
      {CueSheet::Text::Arranger, cCDText::ARRANGER},
      {CueSheet::Text::Message, cCDText::MESSAGE},
  }};
  for (const auto& [sheetKind, packKind] : kKinds) {
    const std::string& disc = sheet.DiscTexts()[size_t(sheetKind)];
    if (Printable(disc)) FUZZ_CHECK(text.Text(packKind, 0) == disc);
    for (const CueSheet::Track& t : sheet.Tracks()) {
      const std::string& own = t.texts[size_t(sheetKind)];
      if (Printable(own)) FUZZ_CHECK(text.Text(packKind, t.number) == own);
    }
  }
  // The codes travel with the texts; a sheet without texts has no CD-Text for them.
  if (answer.transferred == 4) return;
  if (!sheet.Catalog().empty()) FUZZ_CHECK(text.Text(cCDText::UPC_ISRC, 0) == sheet.Catalog());
  for (const CueSheet::Track& t : sheet.Tracks())
    if (!t.isrc.empty()) FUZZ_CHECK(text.Text(cCDText::UPC_ISRC, t.number) == t.isrc);
}

// The catalogue number and the ISRCs through READ SUB-CHANNEL.
void CheckCodes(VirtualDrive& drive, const CueSheet& sheet) {
  Bytes reply(24);
  Bytes cdb = Block(mmc::ReadSubChannelBlock(mmc::kSubChannelCatalog, 0, uint8_t(reply.size())));
  FUZZ_CHECK(Send(drive, cdb, reply).status == mmc::kStatusGood);
  std::string mcn = CatalogFromReply(reply.data(), reply.size());
  FUZZ_CHECK(mcn == (sheet.Catalog() == std::string(13, '0') ? "" : sheet.Catalog()));
  for (const CueSheet::Track& t : sheet.Tracks()) {
    std::fill(reply.begin(), reply.end(), 0);
    cdb = Block(
        mmc::ReadSubChannelBlock(mmc::kSubChannelIsrc, uint8_t(t.number), uint8_t(reply.size())));
    FUZZ_CHECK(Send(drive, cdb, reply).status == mmc::kStatusGood);
    std::string isrc = IsrcFromReply(reply.data(), reply.size());
    FUZZ_CHECK(isrc == (t.isrc == std::string(12, '0') ? "" : t.isrc));
  }
}

// The position in the formatted Q behind a raw sector is where the sheet puts the block.
void CheckSubQ(VirtualDrive& drive, const CueSheet& sheet, int32_t lba) {
  Bytes sector(kCdSectorBytes + mmc::kFormattedQBytes);
  Bytes cdb =
      Block(mmc::ReadCdBlock(uint32_t(lba), 1, mmc::kReadCdWholeSector, mmc::kReadCdFormattedQ));
  VirtualDrive::Answer answer = Send(drive, cdb, sector);
  FUZZ_CHECK(answer.status == mmc::kStatusGood && answer.transferred == sector.size());
  SubQ q;
  if (!ReadFormattedQ(sector.data() + kCdSectorBytes, mmc::kFormattedQBytes, q)) return;
  const CueSheet::Track& t = sheet.TrackOf(lba);
  FUZZ_CHECK(q.absolute == lba && q.track == t.number);
  FUZZ_CHECK(q.index == (lba < t.start ? 0 : CueSheet::IndexOf(t, lba)));
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ScratchFolder& folder = ScratchFolder::Get();
  folder.Write("audio.bin", PatternSectors(300, 1));
  folder.Write("audio.wav", CdWave(75, 2));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScratchFolder& folder = ScratchFolder::Get();
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t sheetBytes = nul ? size_t(nul - data) : size;
  std::string cue = folder.Write("sheet.cue", std::string(data, data + sheetBytes));
  if (nul)
    folder.Write("side.dat", std::string(nul + 1, data + size));
  else
    folder.Remove("side.dat");

  std::shared_ptr<VirtualDisc> disc;
  try {
    CueSheet sheet = CueSheet::Load(cue);
    CheckLayout(sheet);
    disc = std::make_shared<VirtualDisc>(std::move(sheet));
  } catch (const CueSheet::Error&) {
    return 0;
  }
  const CueSheet& sheet = disc->Sheet();
  auto drive = VirtualDrive::Create(disc);
  CheckToc(*drive, sheet);
  CheckCdText(*drive, sheet);
  CheckCodes(*drive, sheet);
  // Around each track's pregap and its INDEX 01, and the disc's last block.
  for (const CueSheet::Track& t : sheet.Tracks())
    for (int32_t lba : {t.begin, t.begin + 1, t.start - 1, t.start, t.start + 1})
      if (lba >= t.begin && lba < sheet.Leadout()) CheckSubQ(*drive, sheet, lba);
  CheckSubQ(*drive, sheet, sheet.Leadout() - 1);
  return 0;
}
