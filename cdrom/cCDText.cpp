#include "cdrom/cCDText.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/CdTextGenres.h"
#include "platform/SubcodeCrc.h"

namespace corvane {

namespace {

constexpr size_t kPackBytes = 18;
constexpr size_t kPayloadBytes = 12;
constexpr size_t kReplyHeaderBytes = 4;
constexpr uint8_t kSizeInfo = 0x8F;
constexpr int kSizePacks = 3;
constexpr int kMaxCharPosition = 15;
constexpr int kBlocks = 8;
constexpr uint8_t kFirstType = 0x80;

// The kinds read as text, and whether their characters are the block's or always ASCII.
struct KindRow {
  uint8_t type;
  bool ascii;
};
constexpr KindRow kTextKinds[] = {
    {cCDText::TITLE, false},    {cCDText::PERFORMER, false}, {cCDText::SONGWRITER, false},
    {cCDText::COMPOSER, false}, {cCDText::ARRANGER, false},  {cCDText::MESSAGE, false},
    {cCDText::DISC_ID, true},   {cCDText::GENRE, true},      {cCDText::UPC_ISRC, true},
};

const KindRow* KindOf(uint8_t type) {
  for (const KindRow& k : kTextKinds)
    if (k.type == type) return &k;
  return nullptr;
}

// One pack's fields.
struct Pack {
  uint8_t type;
  int track;
  bool extension;  // carries no text of ours
  uint8_t sequence;
  bool doubleByte;
  int block;
  int position;  // characters of its first text that earlier packs hold (15: 15 or more)
  const uint8_t* payload;
};

Pack Fields(const uint8_t* p) {
  return {p[0],        p[1] & 0x7F, bool(p[1] & 0x80), p[2], bool(p[3] & 0x80), (p[3] >> 4) & 0x07,
          p[3] & 0x0F, p + 4};
}

// The texts of one kind in one block as the packs deliver them.
struct Stream {
  bool started = false;
  uint8_t lastSequence = 0;
  int track = 0;
  int chars = 0;      // characters of the current text so far
  bool lost = false;  // its start was in a pack that did not arrive
  std::string text;
};

std::string Utf8FromLatin1(const std::string& bytes, bool asciiOnly) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += char(c);
    } else if (asciiOnly) {
      out += '?';
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class Reader {
 public:
  Reader(const uint8_t* packs, size_t count) : packs_(packs), count_(count) {}

  void Read(std::array<std::optional<cCDText::Block>, 8>& blocks, int& badPacks) {
    // The size packs first: a block's first track is where its texts go after the disc's.
    std::vector<const uint8_t*> good;
    for (size_t i = 0; i < count_; ++i) {
      const uint8_t* p = packs_ + i * kPackBytes;
      if (p[0] < kFirstType || !platform::SubcodeCrcHolds(p, kPackBytes - 2)) {
        ++badPacks;
        continue;
      }
      good.push_back(p);
      Pack pack = Fields(p);
      if (pack.type == kSizeInfo && !pack.extension && pack.track < kSizePacks) {
        std::copy_n(pack.payload, kPayloadBytes,
                    size_[size_t(pack.block)].begin() + long(pack.track) * long(kPayloadBytes));
        sizeSeen_[size_t(pack.block)] |= 1 << pack.track;
      }
    }
    for (int b = 0; b < kBlocks; ++b)
      if (sizeSeen_[size_t(b)] == (1 << kSizePacks) - 1) {
        cCDText::Block& block = Ensure(blocks, b);
        block.charset = size_[size_t(b)][0];
        block.language = size_[size_t(b)][28 + size_t(b)];
      }
    for (const uint8_t* p : good) Take(blocks, Fields(p));
  }

 private:
  static cCDText::Block& Ensure(std::array<std::optional<cCDText::Block>, 8>& blocks, int b) {
    // Assigned, not emplaced: clang 14 takes the nested record for one without a default
    // constructor (its member initialisers were seen inside the enclosing class).
    if (!blocks[size_t(b)]) blocks[size_t(b)] = cCDText::Block{};
    return *blocks[size_t(b)];
  }

  // The track whose text follows that of `track` in a block.
  int NextTrack(int block, int track) const {
    if (track != 0) return track + 1;
    bool sized = sizeSeen_[size_t(block)] == (1 << kSizePacks) - 1;
    return sized && size_[size_t(block)][1] > 0 ? size_[size_t(block)][1] : 1;
  }

  void Take(std::array<std::optional<cCDText::Block>, 8>& blocks, const Pack& pack) {
    if (pack.extension || !KindOf(pack.type)) return;
    cCDText::Block& block = Ensure(blocks, pack.block);
    block.doubleByte |= pack.doubleByte;
    Stream& s = streams_[size_t(pack.block)][size_t(pack.type - kFirstType)];
    // A pack continues the text in hand only when none went missing before it.
    bool inStep = s.started && pack.sequence == uint8_t(s.lastSequence + 1) &&
                  pack.track == s.track && pack.position == std::min(s.chars, kMaxCharPosition);
    if (!inStep) {
      s.track = pack.track;
      s.chars = pack.position;
      s.lost = pack.position != 0;
      s.text.clear();
      s.started = true;
    }
    s.lastSequence = pack.sequence;
    const size_t width = pack.doubleByte ? 2 : 1;
    for (size_t i = 0; i + width <= kPayloadBytes; i += width) {
      const uint8_t* c = pack.payload + i;
      // The genre's code comes first, two bytes that may well be zero.
      bool code = pack.type == cCDText::GENRE && s.track == 0 && !s.lost && s.text.size() < 2;
      if (!code && std::all_of(c, c + width, [](uint8_t b) { return b == 0; })) {
        if (!s.lost) Store(block, pack.type, s.track, s.text, width);
        s.track = NextTrack(pack.block, s.track);
        s.chars = 0;
        s.lost = false;
        s.text.clear();
        continue;
      }
      s.text.append(reinterpret_cast<const char*>(c), width);
      ++s.chars;
    }
  }

  static void Store(cCDText::Block& block, uint8_t type, int track, std::string text,
                    size_t width) {
    if (type == cCDText::GENRE && track == 0) {
      if (text.size() < 2) return;
      block.genre = uint16_t(uint8_t(text[0]) << 8 | uint8_t(text[1]));
      text.erase(0, 2);
    }
    // A tab alone: the same text as the track before.
    if (text == std::string(width, '\t')) {
      auto before = block.texts.find({type, track - 1});
      if (before == block.texts.end()) return;
      text = before->second;
    }
    if (!text.empty()) block.texts[{type, track}] = text;
  }

  const uint8_t* packs_;
  size_t count_;
  std::array<std::array<uint8_t, kSizePacks * kPayloadBytes>, kBlocks> size_{};
  std::array<int, kBlocks> sizeSeen_{};
  std::array<std::array<Stream, 16>, kBlocks> streams_;
};

}  // namespace

cCDText cCDText::FromPacks(const uint8_t* packs, size_t size) {
  cCDText text;
  if (packs) Reader(packs, size / kPackBytes).Read(text.blocks_, text.badPacks_);
  return text;
}

cCDText cCDText::FromReply(const uint8_t* reply, size_t size) {
  if (!reply || size < kReplyHeaderBytes) return {};
  // The length counts the bytes after its own two.
  size_t length = size_t(reply[0] << 8 | reply[1]);
  size_t held = std::min(size, length + 2);
  if (held < kReplyHeaderBytes) return {};
  return FromPacks(reply + kReplyHeaderBytes, held - kReplyHeaderBytes);
}

bool cCDText::Empty() const {
  return std::none_of(blocks_.begin(), blocks_.end(),
                      [](const std::optional<Block>& b) { return b && !b->texts.empty(); });
}

std::string cCDText::Text(Kind kind, int track) const {
  for (const std::optional<Block>& block : blocks_) {
    if (!block || (block->texts.empty() && block->genre == 0) || block->doubleByte ||
        (block->charset != kISO8859_1 && block->charset != kASCII))
      continue;
    const KindRow* row = KindOf(kind);
    auto found = block->texts.find({uint8_t(kind), track});
    if (found != block->texts.end())
      return Utf8FromLatin1(found->second, (row && row->ascii) || block->charset == kASCII);
    if (kind == GENRE && track == 0)
      if (const char* name = platform::CdTextGenreName(block->genre)) return name;
    return {};
  }
  return {};
}

}  // namespace corvane
