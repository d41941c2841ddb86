#include "encoders/mdlID3Tags.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cdrom/mdlHandles.h"

namespace corvane {

namespace {

// The genres in number order, as the ID3 standard and its common extensions list them.
constexpr char kGenres[] =
    "Blues#Classic Rock#Country#Dance#Disco#Funk#Grunge#Hip-Hop#Jazz#Metal#New "
    "Age#Oldies#Other#Pop#R&B#Rap#Reggae#Rock#Techno#Industrial#Alternative#Ska#Death "
    "Metal#Pranks#Soundtrack#Euro-Techno#Ambient#Trip-Hop#Vocal#Jazz+Funk#Fusion#Trance#Classical#"
    "Instrumental#Acid#House#Game#Sound Clip#Gospel#Noise#Alt. "
    "Rock#Bass#Soul#Punk#Space#Meditative#Instrumental Pop#Instrumental "
    "Rock#Ethnic#Gothic#Darkwave#Techno-Industrial#Electronic#Pop-Folk#Eurodance#Dream#Southern "
    "Rock#Comedy#Cult#Gangsta#Top 40#Christian Rap#Pop/Funk#Jungle#Native American#Cabaret#New "
    "Wave#Psychadelic#Rave#Showtunes#Trailer#Lo-Fi#Tribal#Acid Punk#Acid "
    "Jazz#Polka#Retro#Musical#Rock & Roll#Hard Rock#Folk#Folk-Rock#National Folk#Swing#Fast "
    "Fusion#Bebob#Latin#Revival#Celtic#Bluegrass#Avantgarde#Gothic Rock#Progressive "
    "Rock#Psychedelic Rock#Symphonic Rock#Slow Rock#Big Band#Chorus#Easy "
    "Listening#Acoustic#Humour#Speech#Chanson#Opera#Chamber Music#Sonata#Symphony#Booty "
    "Bass#Primus#Porn Groove#Satire#Slow Jam#Club#Tango#Samba#Folklore#Ballad#Power "
    "Ballad#Rhythmic Soul#Freestyle#Duet#Punk Rock#Drum Solo#A capella#Euro-House#Dance "
    "Hall#Goa#Drum & Bass#Club-House#Hardcore#Terror#Indie#BritPop#Negerpunk#Polsk "
    "Punk#Beat#Christian Gangsta#Heavy Metal#Black Metal#Crossover#Contemporary C#Christian "
    "Rock#Merengue#Salsa#Thrash Metal#Anime#JPop#SynthPop";

const std::vector<std::string>& Genres() {
  static const std::vector<std::string> genres = [] {
    std::vector<std::string> list;
    std::string all = kGenres;
    for (size_t start = 0;;) {
      size_t end = all.find('#', start);
      list.push_back(all.substr(start, end - start));
      if (end == std::string::npos) return list;
      start = end + 1;
    }
  }();
  return genres;
}

std::string TrimSpaces(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// UTF-8 to code points. A byte that starts no valid sequence stands for itself, as
// ISO-8859-1 would read it, so that no text is refused.
std::u32string Decode(const std::string& utf8) {
  // Lead byte ranges: continuation count, value bits, smallest value the length may carry.
  struct Lead {
    unsigned char first, last;
    int extra;
    unsigned char mask;
    char32_t least;
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 1, 0x1F, 0x80}, {0xE0, 0xEF, 2, 0x0F, 0x800}, {0xF0, 0xF4, 3, 0x07, 0x10000}};
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    const Lead* lead = nullptr;
    for (const Lead& l : kLeads)
      if (b >= l.first && b <= l.last) lead = &l;
    char32_t cp = lead ? char32_t(b & lead->mask) : b;
    bool ok = lead && i + size_t(lead->extra) < n;
    for (int k = 1; ok && k <= lead->extra; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    ok = ok && cp >= lead->least && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    out.push_back(ok ? cp : char32_t(b));
    i += ok ? size_t(lead->extra) + 1 : 1;
  }
  return out;
}

bool FitsLatin1(const std::u32string& text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= 0xFF; });
}

std::string Latin1(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out.push_back(c <= 0xFF ? char(c) : '?');
  return out;
}

// UTF-16 little-endian with its byte order mark, as ID3v2.3 encoding 1 wants it.
std::string Utf16(const std::u32string& text) {
  std::string out = "\xFF\xFE";
  auto unit = [&](char32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// ---- ID3v2 frames ----

enum class FrameKind { Text, Year, Date, Genre, Comment, Link };

struct FrameRow {
  char id[5];
  std::string ID3Fields::*field;
  FrameKind kind;
};

constexpr FrameRow kFrames[] = {
    {"TPE1", &ID3Fields::artist, FrameKind::Text},
    {"TALB", &ID3Fields::album, FrameKind::Text},
    {"TIT2", &ID3Fields::title, FrameKind::Text},
    {"TYER", &ID3Fields::year, FrameKind::Year},
    {"TDAT", &ID3Fields::year, FrameKind::Date},
    {"TCON", &ID3Fields::genre, FrameKind::Genre},
    {"COMM", &ID3Fields::comment, FrameKind::Comment},
    {"TRCK", &ID3Fields::track, FrameKind::Text},
    {"TENC", &ID3Fields::encodedBy, FrameKind::Text},
    {"WXXX", &ID3Fields::link, FrameKind::Link},
    {"TCOP", &ID3Fields::copyright, FrameKind::Text},
    {"TCOM", &ID3Fields::composer, FrameKind::Text},
    {"TOPE", &ID3Fields::firstPerformer, FrameKind::Text},
    {"TSRC", &ID3Fields::isrc, FrameKind::Text},
};

bool Digits(const std::string& text, size_t at, size_t count) {
  if (text.size() < at + count) return false;
  return std::all_of(text.begin() + long(at), text.begin() + long(at + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// TYER holds four digits: the year of a full date ("2003-05-01" gives 2003). A text that
// does not begin with a year is the host's own and goes as it is.
std::string YearText(const std::string& text) {
  return Digits(text, 0, 4) ? text.substr(0, 4) : text;
}

// TDAT holds the day and month of a full date as DDMM; empty for anything else.
std::string DateText(const std::string& text) {
  if (text.size() < 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) ||
      text[7] != '-' || !Digits(text, 8, 2) || (text.size() > 10 && text[10] != 'T'))
    return {};
  int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  return text.substr(8, 2) + text.substr(5, 2);
}

// "(17)Rock" for a genre of the table; any other text as it is.
std::string GenreText(const std::string& text) {
  int32_t index = GenreIndex(text);
  if (index == 255) return text;
  std::string out = "(";
  out.append(std::to_string(index)).append(")").append(GenreName(index));
  return out;
}

// A link is ISO-8859-1 whatever the encoding byte says; characters beyond it go in
// percent-encoded UTF-8, the form links take in plain text.
std::string LinkText(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char32_t c : Decode(utf8)) {
    if (c <= 0xFF) {
      out.push_back(char(c));
      continue;
    }
    std::string bytes;
    if (c < 0x800) {
      bytes = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      bytes = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
      bytes = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
               char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    for (unsigned char b : bytes) out += {'%', kHex[b >> 4], kHex[b & 15]};
  }
  return out;
}

// What a field becomes in its frame.
std::string FrameText(FrameKind kind, const std::string& utf8) {
  switch (kind) {
    case FrameKind::Year:
      return YearText(utf8);
    case FrameKind::Date:
      return DateText(utf8);
    case FrameKind::Genre:
      return GenreText(utf8);
    default:
      return utf8;
  }
}

// The frame's content: encoding byte, text(s), terminators. ISO-8859-1 (0) when the text
// fits it, else UTF-16 with byte order mark (1).
std::string FrameContent(FrameKind kind, const std::string& utf8) {
  if (kind == FrameKind::Link) return std::string(2, '\0') + LinkText(utf8) + '\0';
  std::u32string text = Decode(utf8);
  bool unicode = !FitsLatin1(text);
  std::string end = unicode ? std::string(2, '\0') : std::string(1, '\0');
  std::string encoded = (unicode ? Utf16(text) : Latin1(text)) + end;
  std::string content(1, unicode ? '\1' : '\0');
  if (kind == FrameKind::Comment) content += "eng" + (unicode ? Utf16({}) : "") + end;
  return content + encoded;
}

std::string Frames(const ID3Fields& fields) {
  std::string out;
  for (const FrameRow& row : kFrames) {
    const std::string& field = fields.*row.field;
    if (TrimSpaces(field).empty()) continue;
    const std::string text = FrameText(row.kind, field);
    if (text.empty()) continue;
    std::string content = FrameContent(row.kind, text);
    uint32_t size = uint32_t(content.size());
    out += std::string(row.id, 4);
    out += {char(size >> 24), char(size >> 16), char(size >> 8), char(size), '\0', '\0'};
    out += content;
  }
  return out;
}

// The tag's size for N needed bytes over an old tag of E: the old room when it is enough,
// else a multiple of 2048 after the header with at least 1024 bytes of padding.
int64_t TagSize(int64_t needed, int64_t existing) {
  if (needed <= existing) return existing;
  return 2048 * (needed / 2048 + (needed % 2048 < 1024 ? 1 : 2)) + 10;
}

// The whole tag of `tagSize` bytes: header, frames, zero padding.
std::vector<uint8_t> Tag(const std::string& frames, int64_t tagSize) {
  std::vector<uint8_t> tag(size_t(tagSize), 0);
  uint32_t body = uint32_t(tagSize - 10);
  // "ID3", version 3.0, no flags, the size after the header in four 7-bit bytes.
  const uint8_t header[6] = {'I', 'D', '3', 3, 0, 0};
  std::copy_n(header, 6, tag.begin());
  for (int i = 0; i < 4; ++i) tag[size_t(6 + i)] = uint8_t((body >> (21 - 7 * i)) & 0x7F);
  std::copy(frames.begin(), frames.end(), tag.begin() + 10);
  return tag;
}

// ---- ID3v1 ----

// Line ends become single spaces: ID3v1 has one line.
std::string CommentForV1(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    bool lineEnd = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    out += lineEnd ? ' ' : text[i];
    if (lineEnd) ++i;
  }
  return out;
}

// The track of "7" or of "7/12" (track and count, as TRCK holds them).
uint8_t TrackByte(const std::string& text) {
  std::string t = TrimSpaces(text.substr(0, text.find('/')));
  if (t.empty() || t.size() > 3 ||
      !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int value = std::stoi(t);
  return value >= 1 && value <= 255 ? uint8_t(value) : 0;
}

struct V1Row {
  size_t offset, size;
  std::string ID3Fields::*field;
};

constexpr V1Row kV1Fields[] = {
    {3, 30, &ID3Fields::title}, {33, 30, &ID3Fields::artist},  {63, 30, &ID3Fields::album},
    {93, 4, &ID3Fields::year},  {97, 28, &ID3Fields::comment},
};

std::array<uint8_t, 128> V1Block(const ID3Fields& fields) {
  std::array<uint8_t, 128> block{};
  std::copy_n("TAG", 3, block.begin());
  for (const V1Row& row : kV1Fields) {
    const std::string& text = fields.*row.field;
    std::string bytes =
        Latin1(Decode(row.field == &ID3Fields::comment ? CommentForV1(text) : text));
    std::copy_n(bytes.begin(), std::min(bytes.size(), row.size), block.begin() + row.offset);
  }
  block[125] = 0;
  block[126] = TrackByte(fields.track);
  block[127] = uint8_t(GenreIndex(fields.genre));
  return block;
}

// ---- the file ----

// Opens an existing file for reading and writing, others may read; it may have been made
// read-only.
FileHandleRec OpenForUpdate(const std::string& path) {
  uint32_t attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return FileOpen(path, ACCESS_READ_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
}

// The file's length; -1 when it cannot be told or lies beyond what a position can reach.
int64_t Length(FileHandleRec& rec) {
  uint32_t high = 0;
  uint32_t low = GetFileSize(rec.Handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  int64_t length = (int64_t(high) << 32) | low;
  return length > INT32_MAX ? -1 : length;
}

bool ReadAt(FileHandleRec& rec, int64_t offset, void* buffer, int64_t count) {
  uint32_t read = 0;
  return FileSeek(rec, int32_t(offset), FILE_BEGIN) == offset &&
         ReadFile(rec.Handle, buffer, uint32_t(count), &read, nullptr) && read == count;
}

bool WriteAt(FileHandleRec& rec, int64_t offset, const void* buffer, int64_t count) {
  return FileSeek(rec, int32_t(offset), FILE_BEGIN) == offset &&
         FileWrite(rec, buffer, int32_t(count)) == count;
}

// Cuts the file back to its old length after a write that could not be completed.
void CutTo(FileHandleRec& rec, int64_t length) {
  if (FileSeek(rec, int32_t(length), FILE_BEGIN) == length) SetEndOfFile(rec.Handle);
}

// The room an ID3v2 tag at the start takes, header (and footer) included; 0 without one,
// and 0 when its size claims more than the file holds: that is no tag to reuse.
int64_t ExistingTagSize(FileHandleRec& rec, int64_t length) {
  uint8_t h[10];
  if (length < 10 || !ReadAt(rec, 0, h, 10) || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
  bool plain = (h[6] | h[7] | h[8] | h[9]) & 0x80;
  int shift = plain ? 8 : 7;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << shift) | h[i];
  size += 10;
  if (h[3] >= 4 && (h[5] & 0x10)) size += 10;
  return size > length ? 0 : size;
}

}  // namespace

int32_t GenreIndex(const std::string& Text) {
  std::string wanted = Lower(TrimSpaces(Text));
  const auto& genres = Genres();
  for (size_t i = 0; i < genres.size(); ++i)
    if (Lower(genres[i]) == wanted) return int32_t(i);
  return 255;
}

std::string GenreName(int32_t Number) {
  const auto& genres = Genres();
  return Number >= 0 && size_t(Number) < genres.size() ? genres[size_t(Number)] : std::string();
}

std::vector<uint8_t> ID3v1Block(const ID3Fields& Fields) {
  std::array<uint8_t, 128> block = V1Block(Fields);
  return {block.begin(), block.end()};
}

std::vector<uint8_t> ID3v2Tag(const ID3Fields& Fields) {
  std::string frames = Frames(Fields);
  return Tag(frames, TagSize(10 + int64_t(frames.size()), 0));
}

bool WriteID3v1(const std::string& FileName, const ID3Fields& Fields) {
  FileHandleRec rec = OpenForUpdate(FileName);
  if (rec.Handle == -1) return false;
  int64_t length = Length(rec);
  bool ok = length >= 0;
  int64_t at = length;
  if (ok && length >= 128) {
    char tag[3];
    ok = ReadAt(rec, length - 128, tag, 3);
    if (ok && std::equal(tag, tag + 3, "TAG")) at = length - 128;
  }
  if (ok) {
    std::array<uint8_t, 128> block = V1Block(Fields);
    ok = WriteAt(rec, at, block.data(), 128);
    // A block that went on the end only in part would leave the audio's end unclear.
    if (!ok && at == length) CutTo(rec, length);
  }
  FileClose(rec);
  return ok;
}

bool WriteID3v2(const std::string& FileName, const ID3Fields& Fields) {
  FileHandleRec rec = OpenForUpdate(FileName);
  if (rec.Handle == -1) return false;
  int64_t length = Length(rec);
  int64_t existing = length < 0 ? 0 : ExistingTagSize(rec, length);
  std::string frames = Frames(Fields);
  int64_t tagSize = TagSize(10 + int64_t(frames.size()), existing);
  // The header states the size in 28 bits; the rest of the file must stay reachable.
  bool ok = length >= 0 && tagSize - 10 <= 0x0FFFFFFF && length - existing + tagSize <= INT32_MAX;

  if (ok) {
    // One buffer: the new tag, then (when it grows) the audio that moves behind it.
    bool grows = tagSize > existing;
    int64_t moved = grows ? length - existing : 0;
    std::vector<uint8_t> buffer = Tag(frames, tagSize);
    buffer.resize(size_t(tagSize + moved), 0);
    if (grows) {
      // Read all that moves and make the room first: nothing is overwritten before both
      // are sure.
      ok = ReadAt(rec, existing, buffer.data() + tagSize, moved);
      if (ok) {
        std::vector<uint8_t> room(size_t(tagSize - existing), 0);
        ok = WriteAt(rec, length, room.data(), int64_t(room.size()));
        if (!ok) CutTo(rec, length);
      }
    }
    ok = ok && WriteAt(rec, 0, buffer.data(), int64_t(buffer.size()));
  }
  FileClose(rec);
  return ok;
}

}  // namespace corvane
