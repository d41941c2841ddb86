#include "platform/devices/CdTextPacks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "platform/CdTextGenres.h"
#include "platform/SubcodeCrc.h"
#include "platform/wmf/WideText.h"

namespace corvane {

namespace platform {
namespace {

using Text = CueSheet::Text;

constexpr size_t kPackBytes = 18;
constexpr size_t kPayloadBytes = 12;
constexpr int kMaxPacks = 256;  // sequence numbers 0 to 255 in a block
constexpr int kSizePacks = 3;
constexpr uint8_t kCharsetLatin1 = 0x00;
constexpr uint8_t kLanguageEnglish = 0x09;
constexpr uint8_t kMaxCharPosition = 15;

// Where a kind of pack takes its texts from. Kinds without any text get no packs.
struct KindRow {
  uint8_t type;
  std::optional<Text> text;  // nothing: the catalogue number and the ISRCs
  bool ofTracks;
};
constexpr KindRow kKinds[] = {
    {kPackTitle, Text::Title, true},           {kPackPerformer, Text::Performer, true},
    {kPackSongwriter, Text::Songwriter, true}, {kPackComposer, Text::Composer, true},
    {kPackArranger, Text::Arranger, true},     {kPackMessage, Text::Message, true},
    {kPackDiscId, Text::DiscId, false},        {kPackGenre, Text::Genre, false},
    {kPackUpcIsrc, std::nullopt, true},
};

// A sheet's GENRE text that names a genre (letter case aside) gets that genre's code; any
// other is "not defined" with the text beside it.
bool SameLetters(const std::string& a, const char* b) {
  std::string other = b;
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A sheet's text in ISO-8859-1. The replacement character in the decoded text that the
// sheet did not spell out means the bytes were not UTF-8: they are ISO-8859-1 already.
std::string Latin1(const std::string& sheetText) {
  std::u16string wide = WideFromUtf8(sheetText);
  bool notUtf8 = wide.find(u'\uFFFD') != std::u16string::npos &&
                 sheetText.find("\xEF\xBF\xBD") == std::string::npos;
  if (notUtf8) return sheetText;
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) ++i;  // one character, two units
    out += c <= 0xFF ? char(c) : '?';
  }
  return out;
}

std::string GenreItem(const std::string& sheetText) {
  if (sheetText.empty()) return {};
  std::string text = Latin1(sheetText);
  uint16_t code = kCdTextGenreNotDefined;
  for (size_t i = 0; i < std::size(kCdTextGenreNames); ++i)
    if (SameLetters(text, kCdTextGenreNames[i])) {
      code = uint16_t(kCdTextGenreFirstNamed + i);
      text.clear();
    }
  return std::string{char(code >> 8), char(code & 0xFF)} + text;
}

class Writer {
 public:
  explicit Writer(const CueSheet& sheet) : sheet_(sheet) {}

  std::vector<uint8_t> Packs() {
    bool anyText = std::any_of(std::begin(kKinds), std::end(kKinds),
                               [&](const KindRow& k) { return k.text && HasText(k); });
    if (!anyText) return {};
    for (const KindRow& kind : kKinds)
      if (HasText(kind)) AddKind(kind);
    AddSizeInfo();
    return packs_;
  }

 private:
  // The text of `kind` for track `number` (0: the disc), as it goes on the disc.
  std::string Item(const KindRow& kind, int number) const {
    const CueSheet::Track* track = nullptr;
    for (const CueSheet::Track& t : sheet_.Tracks())
      if (t.number == number) track = &t;
    if (!kind.text) return number == 0 ? sheet_.Catalog() : track ? track->isrc : "";
    const std::string& text =
        number == 0 ? sheet_.DiscTexts()[size_t(*kind.text)] : track->texts[size_t(*kind.text)];
    return *kind.text == Text::Genre ? GenreItem(text) : Latin1(text);
  }

  bool HasText(const KindRow& kind) const {
    for (int n = 0; n <= (kind.ofTracks ? Last() : 0); n = n == 0 ? First() : n + 1)
      if (!Item(kind, n).empty()) return true;
    return false;
  }

  int First() const { return sheet_.Tracks().front().number; }
  int Last() const { return sheet_.Tracks().back().number; }

  // The kind's texts one after another, each ended by a zero byte, cut into packs. A pack
  // names the track and the character position of its first byte.
  void AddKind(const KindRow& kind) {
    std::string stream;
    std::vector<std::pair<int, size_t>> starts;  // track, first byte in the stream
    for (int n = 0; n <= (kind.ofTracks ? Last() : 0); n = n == 0 ? First() : n + 1) {
      starts.push_back({n, stream.size()});
      stream += Item(kind, n);
      stream += '\0';
    }
    for (size_t at = 0; at < stream.size(); at += kPayloadBytes) {
      auto item = std::prev(std::upper_bound(
          starts.begin(), starts.end(), at,
          [](size_t byte, const std::pair<int, size_t>& s) { return byte < s.second; }));
      uint8_t position = uint8_t(std::min<size_t>(at - item->second, kMaxCharPosition));
      std::array<uint8_t, kPayloadBytes> payload{};
      std::copy_n(stream.begin() + long(at), std::min(kPayloadBytes, stream.size() - at),
                  payload.begin());
      Add(kind.type, uint8_t(item->first), position, payload);
    }
  }

  void AddSizeInfo() {
    std::array<uint8_t, kSizePacks * kPayloadBytes> info{};
    info[0] = kCharsetLatin1;
    info[1] = uint8_t(First());
    info[2] = uint8_t(Last());
    for (size_t i = 0; i < counts_.size(); ++i) info[4 + i] = uint8_t(counts_[i]);
    info[4 + (kPackSizeInfo - kPackTitle)] = kSizePacks;
    info[20] = uint8_t(packs_.size() / kPackBytes + kSizePacks - 1);  // last sequence of block 0
    info[28] = kLanguageEnglish;
    for (int i = 0; i < kSizePacks; ++i) {
      std::array<uint8_t, kPayloadBytes> payload{};
      std::copy_n(info.begin() + i * long(kPayloadBytes), kPayloadBytes, payload.begin());
      Add(kPackSizeInfo, uint8_t(i), 0, payload);
    }
  }

  void Add(uint8_t type, uint8_t track, uint8_t position,
           const std::array<uint8_t, kPayloadBytes>& payload) {
    int sequence = int(packs_.size() / kPackBytes);
    if (sequence >= kMaxPacks)
      throw CueSheet::Error(sheet_.Path() + ": the CD-Text of the sheet does not fit one block (" +
                            std::to_string(kMaxPacks) + " packs)");
    uint8_t pack[kPackBytes] = {type, track, uint8_t(sequence), position};  // block 0, one byte
    std::copy(payload.begin(), payload.end(), pack + 4);
    uint16_t crc = SubcodeCrc(pack, kPackBytes - 2);
    pack[16] = uint8_t(crc >> 8);
    pack[17] = uint8_t(crc);
    packs_.insert(packs_.end(), pack, pack + kPackBytes);
    ++counts_[size_t(type - kPackTitle)];
  }

  const CueSheet& sheet_;
  std::vector<uint8_t> packs_;
  std::array<int, 16> counts_{};  // packs of each type, from 0x80 on
};

}  // namespace

std::vector<uint8_t> CdTextPacks(const CueSheet& sheet) {
  if (!sheet.CdTextFile().empty()) return sheet.CdTextFile();
  return Writer(sheet).Packs();
}

}  // namespace platform

}  // namespace corvane
