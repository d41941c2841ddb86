/*
 * Turns the text of a CUE sheet into a disc layout in two passes. Parse splits each line into
 * words and Dispatch picks a handler by keyword; the handlers check order and ranges as they go
 * and gather files and tracks, with positions still counted from the start of each file. Finish
 * checks the last track and file, then Layout strings the files and the silences together as
 * extents and turns the positions into disc blocks. TrackOf and IndexOf later search those blocks.
 * Errors found in a line are thrown with the sheet's path and the line number.
 */
#include "platform/devices/CueSheet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "corvane/CdAudio.h"
#include "platform/devices/WavFile.h"

namespace corvane {

namespace platform {
namespace {

// The same limit holds for a single file in OnFile and for the whole disc in Layout.
constexpr int32_t kMaxBlocks = kCdLastLba;
// Far beyond any real sheet; keeps a file named by mistake from being read whole.
constexpr uintmax_t kMaxSheetBytes = 1 << 20;
// A CD-Text file: packs of 18 bytes, at most 8 blocks of 256, maybe behind a 4-byte header.
constexpr size_t kPackBytes = 18;
constexpr size_t kMaxPacks = 8 * 256;
constexpr size_t kCdTextHeaderBytes = 4;

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Msf(int32_t frames) {
  char text[16];
  CdMsf at = MsfOfFrames(frames);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", at.minutes, at.seconds, at.frames);
  return text;
}

struct FileTypeRow {
  const char* name;
  CueSheet::FileType type;
};
constexpr FileTypeRow kFileTypes[] = {
    {"BINARY", CueSheet::FileType::Binary},
    {"WAVE", CueSheet::FileType::Wave},
};

// The control value is what a track starts with; FLAGS adds bits to it. A MODE1/2352 track with
// DCP ends up with 0x04 | 0x02 = 0x06.
struct TrackModeRow {
  const char* name;
  CueSheet::TrackMode mode;
  uint8_t control;
};
constexpr TrackModeRow kTrackModes[] = {
    {"AUDIO", CueSheet::TrackMode::Audio, 0x00},
    {"MODE1/2352", CueSheet::TrackMode::Mode1, 0x04},
};

struct FlagRow {
  const char* name;
  uint8_t control;
};
// SCMS is serial copy management in the sub-channel; it has no CONTROL bit.
constexpr FlagRow kFlags[] = {{"DCP", 0x02}, {"4CH", 0x08}, {"PRE", 0x01}, {"SCMS", 0x00}};

struct TextRow {
  const char* name;
  CueSheet::Text kind;
  bool ofTracks;  // a track may have one too, not only the disc
};
constexpr TextRow kTextKeywords[] = {
    {"TITLE", CueSheet::Text::Title, true},
    {"PERFORMER", CueSheet::Text::Performer, true},
    {"SONGWRITER", CueSheet::Text::Songwriter, true},
    {"COMPOSER", CueSheet::Text::Composer, true},
    {"ARRANGER", CueSheet::Text::Arranger, true},
    {"MESSAGE", CueSheet::Text::Message, true},
    {"DISC_ID", CueSheet::Text::DiscId, false},
    {"GENRE", CueSheet::Text::Genre, false},
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsUpperOrDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Reads a sheet line by line into files and tracks, then lays the tracks out on the disc.
class CueSheet::Parser {
 public:
  // Names in the sheet are resolved against this folder. It is empty for a bare file name, which
  // leaves them relative to the working directory; an absolute name in the sheet replaces it.
  explicit Parser(std::string path) : path_(std::move(path)) {
    folder_ = std::filesystem::path(path_).parent_path();
  }

  CueSheet Parse() {
    // The error_code forms keep a file system failure from escaping as another exception type than
    // CueSheet::Error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec))
      throw CueSheet::Error(
          path_ + ": " +
          (std::filesystem::exists(path_, ec) ? "is not a regular file" : "no such CUE sheet"));
    if (std::filesystem::file_size(path_, ec) > kMaxSheetBytes)
      throw CueSheet::Error(path_ + ": is too large to be a CUE sheet");
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw CueSheet::Error(path_ + ": cannot open the CUE sheet");
    std::string text;
    // getline takes off only the line feed. The carriage return of a CRLF sheet stays in the text,
    // and Split drops it as white space.
    while (std::getline(in, text)) {
      ++line_;
      // A UTF-8 byte order mark would otherwise become part of the first keyword, which would then
      // be unknown.
      if (line_ == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      size_t first = text.find_first_not_of(" \t\r");
      // REM has to stand alone as a word: a line starting with "REMARK" is not skipped and fails
      // in Dispatch as an unknown keyword.
      if (first != std::string::npos && Upper(text.substr(first, 3)) == "REM" &&
          (first + 3 == text.size() || std::isspace(static_cast<unsigned char>(text[first + 3]))))
        continue;  // remarks may hold anything, unbalanced quotes included
      Words words = Split(text);
      if (words.empty()) continue;
      Dispatch(words);
    }
    // Must come before Layout, which takes the first index of each track and the last track
    // without checking that they exist.
    Finish();
    return Layout();
  }

 private:
  using Words = std::vector<std::string>;

  // The file is the one current at the INDEX line, not at the TRACK line, so the indexes of one
  // track may lie in different files.
  struct Index {
    int number;
    int file;
    int32_t position;  // frames into its file
    int line;
  };
  // Runs parallel to files_: entry n describes the same file in both. The name is kept as the
  // sheet spells it, for messages.
  struct PendingFile {
    std::string name;
    int line;
    bool used = false;  // a TRACK or an INDEX refers to it
  };
  // The "has" flags are kept apart from the values because a given value may equal the default, as
  // with PREGAP 00:00:00 or an empty text.
  struct PendingTrack {
    int number;
    CueSheet::TrackMode mode;
    uint8_t control;
    int line;
    std::vector<Index> indexes;
    int32_t pregap = 0;
    int32_t postgap = 0;
    bool hasPregap = false, hasPostgap = false, hasFlags = false;
    std::string isrc;
    CueSheet::Texts texts;
    std::array<bool, CueSheet::kTextKinds> hasText{};
  };

  struct Keyword {
    const char* name;
    void (Parser::*handle)(const Words&);
  };
  static const Keyword kKeywords[];

  [[noreturn]] void Fail(const std::string& what, int line = 0) const {
    throw CueSheet::Error(path_ + ":" + std::to_string(line ? line : line_) + ": " + what);
  }

  // A quote opens a quoted word only where a word starts, and there is no escape for a quote
  // inside it. FILE "a b.wav" WAVE gives three words, the second without its quotes; "" gives an
  // empty word, which still counts.
  Words Split(const std::string& text) const {
    Words words;
    size_t i = 0;
    while (i < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (std::isspace(c)) {
        ++i;
      } else if (c == '"') {
        size_t end = text.find('"', i + 1);
        if (end == std::string::npos) Fail("a quoted name has no closing quote");
        words.push_back(text.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        words.push_back(text.substr(i, end - i));
        i = end;
      }
    }
    return words;
  }

  void Dispatch(const Words& words);

  // The count includes the keyword itself.
  void Expect(const Words& words, size_t count, const char* form) const {
    if (words.size() != count) Fail(std::string("expected ") + form);
  }

  // At most two digits are let through, so the result lies in 0 to 99 and stoi cannot throw.
  int Number(const std::string& word, const char* what) const {
    if (word.empty() || word.size() > 2 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
      Fail(std::string("bad ") + what + " \"" + word + "\"");
    return std::stoi(word);
  }

  // The trailing %c catches leftovers: "00:02:000" fills a fourth field and is refused. The
  // character check is needed as well, because sscanf would accept signs and skip blanks before a
  // number.
  int32_t Frames(const std::string& word) const {
    int m = 0, s = 0, f = 0;
    char tail = 0;
    if (std::sscanf(word.c_str(), "%3d:%2d:%2d%c", &m, &s, &f, &tail) != 3 || m < 0 || s < 0 ||
        s > 59 || f < 0 || f >= kCdFramesPerSecond ||
        word.find_first_not_of("0123456789:") != std::string::npos)
      Fail("bad time \"" + word + "\" (mm:ss:ff, seconds below 60, frames below 75)");
    return FramesOfMsf(m, s, f);
  }

  // The reference points into tracks_ and holds only until the next TRACK adds an element.
  PendingTrack& CurrentTrack(const char* keyword) {
    if (tracks_.empty()) Fail(std::string(keyword) + " before any TRACK");
    return tracks_.back();
  }

  // Runs when the next TRACK begins and once at the end. Index numbers start at 0 or 1 and rise by
  // one, so what fails here is a track without any index or with INDEX 00 alone. Every track that
  // passes has a first index, which Layout relies on.
  void CloseTrack() {
    if (tracks_.empty()) return;
    const PendingTrack& t = tracks_.back();
    bool hasStart = std::any_of(t.indexes.begin(), t.indexes.end(),
                                [](const Index& i) { return i.number == 1; });
    if (!hasStart) Fail("track " + TrackName(t.number) + " has no INDEX 01", t.line);
  }

  // An INDEX alone is enough to make a file used, so a file that only carries on the track of the
  // file before it passes.
  void CloseFile() {
    if (!files_.empty() && !pending_.back().used)
      Fail("FILE \"" + pending_.back().name + "\" has no TRACK or INDEX", pending_.back().line);
  }

  static std::string TrackName(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
  }

  void OnFile(const Words& words) {
    Expect(words, 3, "FILE \"name\" BINARY|WAVE");
    // The file before has to be judged now, while it is still the last entry of pending_.
    CloseFile();
    std::string type = Upper(words[2]);
    auto row = std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                            [&](const FileTypeRow& r) { return type == r.name; });
    if (row == std::end(kFileTypes))
      Fail("file type \"" + words[2] + "\" is not supported (BINARY or WAVE)");
    const std::string& name = words[1];
    std::filesystem::path resolved = folder_ / name;
    // The data offset stays 0 for a BINARY file, whose whole length counts as data; for a WAVE
    // file the header supplies offset and length.
    CueSheet::File file{resolved.string(), row->type, 0, 0, 0};
    std::error_code ec;
    auto status = std::filesystem::status(resolved, ec);
    if (!std::filesystem::exists(status)) Fail("cannot find \"" + name + "\"");
    if (!std::filesystem::is_regular_file(status)) Fail("\"" + name + "\" is not a regular file");
    if (row->type == CueSheet::FileType::Wave) {
      try {
        WavFile wav = WavFile::Read(file.path);
        if (!wav.IsCdAudio())
          Fail("\"" + name + "\" is not 44.1 kHz 16-bit stereo PCM (it is " + wav.Describe() + ")");
        file.dataOffset = wav.DataOffset();
        file.dataBytes = wav.DataBytes();
      } catch (const std::runtime_error& e) {
        // The Fail call inside the try block lands here too. It already has its path and line, so
        // it goes on unchanged instead of being wrapped a second time.
        if (dynamic_cast<const CueSheet::Error*>(&e)) throw;
        Fail("\"" + name + "\" " + e.what());
      }
    } else {
      file.dataBytes = std::filesystem::file_size(resolved, ec);
      if (ec) Fail("cannot read \"" + name + "\": " + ec.message());
    }
    // Rounds up: one byte more than n whole sectors gives n + 1 sectors. The limit is checked in
    // 64 bits, before the count is narrowed.
    uint64_t sectors = (file.dataBytes + kCdSectorBytes - 1) / kCdSectorBytes;
    if (sectors > uint64_t(kMaxBlocks)) Fail("\"" + name + "\" is longer than a disc can be");
    file.sectors = int32_t(sectors);
    files_.push_back(file);
    // Both lists must grow together, since Layout uses one file number for both.
    pending_.push_back({name, line_});
  }

  void OnTrack(const Words& words) {
    Expect(words, 3, "TRACK nn AUDIO|MODE1/2352");
    if (files_.empty()) Fail("TRACK before any FILE");
    // Checks the previous track while it is still the last one.
    CloseTrack();
    int number = Number(words[1], "track number");
    if (number < 1) Fail("track numbers start at 01");
    // Only later tracks are tied to the one before. The first may have any number from 01 on: a
    // sheet that starts at 05 must go on with 06.
    if (!tracks_.empty() && number != tracks_.back().number + 1)
      Fail("track " + TrackName(number) + " does not follow track " +
           TrackName(tracks_.back().number));
    std::string mode = Upper(words[2]);
    auto row = std::find_if(std::begin(kTrackModes), std::end(kTrackModes),
                            [&](const TrackModeRow& r) { return mode == r.name; });
    if (row == std::end(kTrackModes))
      Fail("track mode \"" + words[2] + "\" is not supported (AUDIO or MODE1/2352)");
    PendingTrack track;
    track.number = number;
    track.mode = row->mode;
    track.control = row->control;
    track.line = line_;
    tracks_.push_back(track);
    pending_.back().used = true;
  }

  void OnIndex(const Words& words) {
    Expect(words, 3, "INDEX nn mm:ss:ff");
    PendingTrack& t = CurrentTrack("INDEX");
    // CurrentTrack has succeeded, and OnTrack accepts no track before a FILE, so files_ is not
    // empty here.
    int file = int(files_.size()) - 1;
    // Checked at each INDEX and not at TRACK, because a FILE line may come between the two.
    if (t.mode != CueSheet::TrackMode::Audio && files_.back().type == CueSheet::FileType::Wave)
      Fail("a data track cannot come from a WAVE file");
    int number = Number(words[1], "index number");
    int32_t position = Frames(words[2]);
    // A track's first index may be 00 or 01, and each later one is the last plus one. If the first
    // is given as 03, the message names 01 as expected.
    int expected = t.indexes.empty() ? (number == 0 ? 0 : 1) : t.indexes.back().number + 1;
    if (number != expected)
      Fail("INDEX " + TrackName(number) + " is out of order (INDEX " + TrackName(expected) +
           " expected)");
    // The last position is carried from track to track, so positions rise strictly through a whole
    // file and start over with the next FILE. Without this the runs that Layout cuts could have a
    // negative length.
    if (lastPosition_ && *lastPosition_ >= position && lastFile_ == file)
      Fail("INDEX " + TrackName(number) + " " + words[2] + " is out of order (not after " +
           Msf(*lastPosition_) + ")");
    // At least one sector follows each index: a file of 300 sectors takes positions up to 299, and
    // an empty file takes none. BlockOf needs this to find the position.
    if (position >= files_.back().sectors)
      Fail("INDEX " + TrackName(number) + " " + words[2] + " lies beyond the end of \"" +
           pending_.back().name + "\" (" + Msf(files_.back().sectors) + ")");
    t.indexes.push_back({number, file, position, line_});
    pending_.back().used = true;
    lastPosition_ = position;
    lastFile_ = file;
  }

  void OnPregap(const Words& words) {
    Expect(words, 2, "PREGAP mm:ss:ff");
    PendingTrack& t = CurrentTrack("PREGAP");
    // The flag is tested, not the length, so a second PREGAP is refused even after one of zero
    // frames.
    if (t.hasPregap || !t.indexes.empty()) Fail("PREGAP must come once, before the track's INDEX");
    t.pregap = Frames(words[1]);
    t.hasPregap = true;
  }

  void OnPostgap(const Words& words) {
    Expect(words, 2, "POSTGAP mm:ss:ff");
    PendingTrack& t = CurrentTrack("POSTGAP");
    // Index numbers rise, so looking at the last one tells whether INDEX 01 has been seen; INDEX
    // 00 alone is not enough.
    if (t.hasPostgap || t.indexes.empty() || t.indexes.back().number < 1)
      Fail("POSTGAP must come once, after the track's INDEX 01");
    t.postgap = Frames(words[1]);
    t.hasPostgap = true;
  }

  void OnFlags(const Words& words) {
    PendingTrack& t = CurrentTrack("FLAGS");
    if (t.hasFlags || !t.indexes.empty()) Fail("FLAGS must come once, before the track's INDEX");
    // Takes any number of flags, and a repeated one changes nothing because the bits are ORed in.
    // DCP and PRE on an audio track give 0x02 | 0x01 = 0x03.
    for (size_t i = 1; i < words.size(); ++i) {
      std::string flag = Upper(words[i]);
      auto row = std::find_if(std::begin(kFlags), std::end(kFlags),
                              [&](const FlagRow& r) { return flag == r.name; });
      if (row == std::end(kFlags)) Fail("unknown flag \"" + words[i] + "\"");
      t.control |= row->control;
    }
    t.hasFlags = true;
  }

  void OnCatalog(const Words& words) {
    Expect(words, 2, "CATALOG nnnnnnnnnnnnn");
    if (!tracks_.empty()) Fail("CATALOG belongs before the first TRACK");
    if (hasCatalog_) Fail("CATALOG is given twice");
    const std::string& mcn = words[1];
    if (mcn.size() != 13 || !std::all_of(mcn.begin(), mcn.end(), IsDigit))
      Fail("bad catalogue number \"" + mcn + "\" (13 digits)");
    // Kept as text, so leading zeros survive.
    catalog_ = mcn;
    hasCatalog_ = true;
  }

  void OnIsrc(const Words& words) {
    Expect(words, 2, "ISRC CCOOOYYSSSSS");
    PendingTrack& t = CurrentTrack("ISRC");
    // A valid code is never empty, so the text itself shows whether one was given. Unlike PREGAP
    // and FLAGS, the line may also follow the track's INDEX.
    if (!t.isrc.empty()) Fail("ISRC is given twice for track " + TrackName(t.number));
    std::string isrc = Upper(words[1]);
    // Country and owner are letters or digits; year and serial are digits.
    if (isrc.size() != 12 || !std::all_of(isrc.begin(), isrc.begin() + 5, IsUpperOrDigit) ||
        !std::all_of(isrc.begin() + 5, isrc.end(), IsDigit))
      Fail("bad ISRC \"" + words[1] + "\" (5 letters or digits, then 7 digits)");
    t.isrc = isrc;
  }

  // The same keyword means the disc before the first TRACK and the latest track after it. A kind
  // that only the disc can have is refused once a track exists.
  void OnText(const Words& words, const TextRow& row) {
    Expect(words, 2, (std::string(row.name) + " \"text\"").c_str());
    size_t kind = size_t(row.kind);
    bool ofDisc = tracks_.empty();
    if (!ofDisc && !row.ofTracks) Fail(std::string(row.name) + " belongs before the first TRACK");
    bool& seen = ofDisc ? hasDiscText_[kind] : tracks_.back().hasText[kind];
    if (seen)
      Fail(std::string(row.name) + " is given twice for " +
           (ofDisc ? std::string("the disc") : "track " + TrackName(tracks_.back().number)));
    seen = true;
    (ofDisc ? discTexts_ : tracks_.back().texts)[kind] = words[1];
  }

  // The packs of a CD-Text file as a drive returns them, with or without the 4-byte header
  // of the drive's reply. Named like the FILE lines: relative to the sheet's folder.
  void OnCdTextFile(const Words& words) {
    Expect(words, 2, "CDTEXTFILE \"name\"");
    if (!tracks_.empty()) Fail("CDTEXTFILE belongs before the first TRACK");
    if (hasCdTextFile_) Fail("CDTEXTFILE is given twice");
    hasCdTextFile_ = true;
    const std::string& name = words[1];
    std::filesystem::path resolved = folder_ / name;
    std::error_code ec;
    auto status = std::filesystem::status(resolved, ec);
    if (!std::filesystem::exists(status)) Fail("cannot find \"" + name + "\"");
    if (!std::filesystem::is_regular_file(status)) Fail("\"" + name + "\" is not a regular file");
    uintmax_t size = std::filesystem::file_size(resolved, ec);
    if (ec) Fail("cannot read \"" + name + "\": " + ec.message());
    // Checked before the buffer is allocated: 2048 packs of 18 bytes and the header make 36868
    // bytes at most.
    if (size > kCdTextHeaderBytes + kMaxPacks * kPackBytes)
      Fail("\"" + name + "\" is larger than a disc's CD-Text can be");
    std::vector<uint8_t> bytes(size);
    std::ifstream in(resolved, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
      Fail("cannot read \"" + name + "\"");
    // The header's length counts the bytes after its own two.
    bool header = size >= kCdTextHeaderBytes && (size - kCdTextHeaderBytes) % kPackBytes == 0 &&
                  size_t(bytes[0] << 8 | bytes[1]) == size - 2;
    // With one pack behind a header the file has 22 bytes: 22 - 4 is one whole pack, and the
    // length field must read 20. A file of bare packs cannot be mistaken for this, because its
    // size is a multiple of 18 and taking 4 away leaves a remainder.
    if (header)
      bytes.erase(bytes.begin(), bytes.begin() + kCdTextHeaderBytes);
    else if (size % kPackBytes != 0)
      Fail("\"" + name + "\" is not CD-Text: not whole packs of 18 bytes");
    // Reached with nothing left by an empty file, and by a 4-byte file that is only a header with
    // the length 2.
    if (bytes.empty()) Fail("\"" + name + "\" holds no CD-Text pack");
    cdTextFile_ = std::move(bytes);
  }

  // The last track and file have no following line that would close them, so it is done here.
  void Finish() {
    if (tracks_.empty()) Fail("the sheet holds no TRACK");
    CloseTrack();
    CloseFile();
  }

  // The disc block of a position in a file, once the files are laid out.
  static int32_t BlockOf(const CueSheet& sheet, int file, int64_t position) {
    // Silence has the file number -1 and so never matches a position.
    for (const CueSheet::Extent& e : sheet.extents_)
      if (e.file == file && e.fileSector <= position && position < e.fileSector + e.sectors)
        return e.lba + int32_t(position - e.fileSector);
    // Not reached for an index that OnIndex accepted, since Layout puts every sector of each file
    // into some extent.
    return 0;
  }

  // Lays the files end to end. The sectors of a file before a track's first index belong
  // to the track before; POSTGAP and PREGAP are silence that no file holds, put between the
  // two tracks.
  CueSheet Layout() {
    // Example: one file of 1000 sectors, track 1 at 0, track 2 at 400 with a PREGAP of 150 frames.
    // The extents are 400 sectors of the file at block 0, 150 of silence at 400 and the other 600
    // at 550. Track 2 begins at block 400, its INDEX 01 is block 550, and the lead-out is 1150.
    CueSheet sheet;
    sheet.path_ = path_;
    sheet.files_ = files_;
    int32_t disc = 0;
    // Appends a run at the current end of the disc, so extents follow each other without gaps, in
    // rising block order. Empty runs are dropped, and file -1 marks silence. The sum is 64 bits
    // wide, so it cannot overflow before the check.
    auto emit = [&](int file, int64_t from, int64_t count, int line) {
      if (count <= 0) return;
      if (disc + count > kMaxBlocks) Fail("the disc runs past 99:59:74", line);
      sheet.extents_.push_back({disc, int32_t(count), file, from});
      disc += int32_t(count);
    };
    std::vector<int32_t> begins(tracks_.size());
    // Not reset for each file, because tracks are in file order. A file in which no track starts
    // skips the inner loop and goes out whole, as part of the track before.
    size_t next = 0;
    for (int f = 0; f < int(files_.size()); ++f) {
      int64_t cursor = 0;
      for (; next < tracks_.size() && tracks_[next].indexes.front().file == f; ++next) {
        const PendingTrack& t = tracks_[next];
        int32_t first = t.indexes.front().position;
        emit(f, cursor, first - cursor, pending_[size_t(f)].line);
        cursor = first;
        // The previous track's POSTGAP can be placed only now, after the last of its sectors,
        // which may come from this file.
        if (next > 0) emit(-1, 0, tracks_[next - 1].postgap, tracks_[next - 1].line);
        // Taken before the PREGAP goes out, so the silence counts as part of this track. INDEX 00
        // does too, since the first index of either number is where the track is cut.
        begins[next] = disc;
        emit(-1, 0, t.pregap, t.line);
      }
      emit(f, cursor, files_[size_t(f)].sectors - cursor, pending_[size_t(f)].line);
    }
    // No later track is there to place the last POSTGAP, so it goes after all files and before the
    // lead-out is set.
    emit(-1, 0, tracks_.back().postgap, tracks_.back().line);
    sheet.leadout_ = disc;

    for (size_t i = 0; i < tracks_.size(); ++i) {
      const PendingTrack& t = tracks_[i];
      // INDEX 00 is left out, so element 0 is INDEX 01, which CloseTrack has made sure exists.
      // IndexOf depends on this numbering.
      std::vector<int32_t> indexes;
      for (const Index& x : t.indexes)
        if (x.number >= 1) indexes.push_back(BlockOf(sheet, x.file, x.position));
      sheet.tracks_.push_back(
          {t.number, t.mode, t.control, begins[i], indexes.front(), indexes, t.isrc, t.texts});
    }
    sheet.catalog_ = catalog_;
    sheet.discTexts_ = discTexts_;
    sheet.cdTextFile_ = cdTextFile_;
    return sheet;
  }

  std::string path_;
  std::filesystem::path folder_;
  // Raised before a line is handled, so the first line is 1 and 0 is free to mean "current" in
  // Fail.
  int line_ = 0;
  std::vector<CueSheet::File> files_;
  std::vector<PendingFile> pending_;
  std::vector<PendingTrack> tracks_;
  // Empty until the first INDEX of the sheet, which has nothing to be compared with.
  std::optional<int32_t> lastPosition_;
  int lastFile_ = -1;
  std::string catalog_;
  bool hasCatalog_ = false;
  CueSheet::Texts discTexts_;
  std::array<bool, CueSheet::kTextKinds> hasDiscText_{};
  std::vector<uint8_t> cdTextFile_;
  bool hasCdTextFile_ = false;
};

const CueSheet::Parser::Keyword CueSheet::Parser::kKeywords[] = {
    {"FILE", &Parser::OnFile},
    {"TRACK", &Parser::OnTrack},
    {"INDEX", &Parser::OnIndex},
    {"PREGAP", &Parser::OnPregap},
    {"POSTGAP", &Parser::OnPostgap},
    {"FLAGS", &Parser::OnFlags},
    {"CATALOG", &Parser::OnCatalog},
    {"ISRC", &Parser::OnIsrc},
    {"CDTEXTFILE", &Parser::OnCdTextFile},
};

// Needs at least one word; Parse skips lines without any. Letter case does not matter. The text
// keywords have their own table because they share one handler, which needs the row to know the
// kind.
void CueSheet::Parser::Dispatch(const Words& words) {
  std::string keyword = Upper(words[0]);
  for (const Keyword& k : kKeywords)
    if (keyword == k.name) return (this->*k.handle)(words);
  for (const TextRow& row : kTextKeywords)
    if (keyword == row.name) return OnText(words, row);
  Fail("unknown keyword \"" + words[0] + "\"");
}

CueSheet CueSheet::Load(const std::string& path) {
  return Parser(path).Parse();
}

// The number of index starts at or before the block is the index number itself. With starts at 550
// and 700, block 549 gives 0, the pregap, 550 gives 1 and 700 gives 2.
int CueSheet::IndexOf(const Track& track, int32_t lba) {
  auto later = std::upper_bound(track.indexes.begin(), track.indexes.end(), lba);
  return int(later - track.indexes.begin());
}

// Picks the last track that begins at or before the block, so a pregap belongs to the track it
// leads into: with tracks beginning at 0 and 400, block 399 is in the first and 400 in the second.
// A block before the first track gives the first, one past the end the last. There must be at
// least one track, as Finish demands.
const CueSheet::Track& CueSheet::TrackOf(int32_t lba) const {
  auto it = std::upper_bound(tracks_.begin(), tracks_.end(), lba,
                             [](int32_t block, const Track& t) { return block < t.begin; });
  return it == tracks_.begin() ? tracks_.front() : *(it - 1);
}

}  // namespace platform

}  // namespace corvane
