// A disc's CD-Text read from its packs, as a drive returns them: up to eight language
// blocks, each with texts of several kinds for the disc (track 0) and its tracks.
//
// Packs whose check word is wrong are skipped, and a text that lost one of its packs is
// dropped rather than given out cut short; the texts around it stay. A text may run across
// packs, and one pack may hold the end of one text and the start of the next. A tab alone
// stands for the text of the track before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

class cCDText {
 public:
  // The kinds of text, by their pack type.
  enum Kind : uint8_t {
    TITLE = 0x80,
    PERFORMER = 0x81,
    SONGWRITER = 0x82,
    COMPOSER = 0x83,
    ARRANGER = 0x84,
    MESSAGE = 0x85,
    DISC_ID = 0x86,
    GENRE = 0x87,
    UPC_ISRC = 0x8E,  // the disc's UPC/EAN, each track's ISRC
  };
  // Character sets a block declares in its size packs.
  static constexpr uint8_t kISO8859_1 = 0x00;
  static constexpr uint8_t kASCII = 0x01;
  static constexpr uint8_t kMSJIS = 0x80;

  struct Block {
    // Spelled out: clang cannot tell that a record nested in a class still being read is
    // default-constructible, and the optional blocks below would refuse to make one.
    Block() {}
    uint8_t charset = kISO8859_1;  // as its size packs say (ISO-8859-1 without them)
    uint8_t language = 0;          // the broadcasting union's code: 0x09 English ...
    bool doubleByte = false;       // its texts have two bytes a character
    uint16_t genre = 0;            // the genre code; 0 when none is given
    // The texts as the disc has them, by kind and track, the genre code left out.
    std::map<std::pair<uint8_t, int>, std::string> texts;
  };

  // Reads the packs of a READ TOC/PMA/ATIP CD-Text reply: its 4-byte header, then the
  // packs its length field counts (as far as `size` holds them).
  static cCDText FromReply(const uint8_t* reply, size_t size);
  // Reads bare packs, 18 bytes each; a last partial pack is ignored.
  static cCDText FromPacks(const uint8_t* packs, size_t size);

  // True when no pack gave a text.
  bool Empty() const;
  // Block 0 to 7, or nothing when the disc has no such block.
  const std::optional<Block>& BlockAt(int number) const { return blocks_[size_t(number)]; }
  // Packs skipped because their check word was wrong.
  int BadPacks() const { return badPacks_; }

  // The text of `kind` for `track` (0: the disc) in UTF-8, from the first block whose
  // characters can be read here (ISO-8859-1 or ASCII); empty when it has none. The genre
  // is its text, or the name of its code when it has no text.
  std::string Text(Kind kind, int track) const;

 private:
  std::array<std::optional<Block>, 8> blocks_;
  int badPacks_ = 0;
};

}  // namespace corvane
