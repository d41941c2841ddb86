#include "platform/devices/CueSheet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/devices/WavFile.h"

namespace corvane {

namespace platform {
namespace {

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kFramesPerSecond = 75;
// 99:59:74 is the last address a table of contents can name; block 0 sits at 00:02:00.
constexpr int32_t kLastAddress = (99 * 60 + 59) * kFramesPerSecond + 74;
constexpr int32_t kMaxBlocks = kLastAddress - 150;
// Far beyond any real sheet; keeps a file named by mistake from being read whole.
constexpr uintmax_t kMaxSheetBytes = 1 << 20;

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Msf(int32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / (60 * kFramesPerSecond),
                frames / kFramesPerSecond % 60, frames % kFramesPerSecond);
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

}  // namespace

// Reads a sheet line by line into files and tracks, then lays the tracks out on the disc.
class CueSheet::Parser {
 public:
  explicit Parser(std::string path) : path_(std::move(path)) {
    folder_ = std::filesystem::path(path_).parent_path();
  }

  CueSheet Parse() {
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
    while (std::getline(in, text)) {
      ++line_;
      if (line_ == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      size_t first = text.find_first_not_of(" \t\r");
      if (first != std::string::npos && Upper(text.substr(first, 3)) == "REM" &&
          (first + 3 == text.size() || std::isspace(static_cast<unsigned char>(text[first + 3]))))
        continue;  // remarks may hold anything, unbalanced quotes included
      Words words = Split(text);
      if (words.empty()) continue;
      Dispatch(words);
    }
    Finish();
    return Layout();
  }

 private:
  using Words = std::vector<std::string>;

  struct Index {
    int number;
    int file;
    int32_t position;  // frames into its file
    int line;
  };
  struct PendingFile {
    std::string name;
    int line;
    bool used = false;  // a TRACK or an INDEX refers to it
  };
  struct PendingTrack {
    int number;
    CueSheet::TrackMode mode;
    uint8_t control;
    int line;
    std::vector<Index> indexes;
    int32_t pregap = 0;
    int32_t postgap = 0;
    bool hasPregap = false, hasPostgap = false, hasFlags = false;
  };

  struct Keyword {
    const char* name;
    void (Parser::*handle)(const Words&);
  };
  static const Keyword kKeywords[];

  [[noreturn]] void Fail(const std::string& what, int line = 0) const {
    throw CueSheet::Error(path_ + ":" + std::to_string(line ? line : line_) + ": " + what);
  }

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

  void Expect(const Words& words, size_t count, const char* form) const {
    if (words.size() != count) Fail(std::string("expected ") + form);
  }

  int Number(const std::string& word, const char* what) const {
    if (word.empty() || word.size() > 2 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
      Fail(std::string("bad ") + what + " \"" + word + "\"");
    return std::stoi(word);
  }

  int32_t Frames(const std::string& word) const {
    int m = 0, s = 0, f = 0;
    char tail = 0;
    if (std::sscanf(word.c_str(), "%3d:%2d:%2d%c", &m, &s, &f, &tail) != 3 || m < 0 || s < 0 ||
        s > 59 || f < 0 || f > 74 || word.find_first_not_of("0123456789:") != std::string::npos)
      Fail("bad time \"" + word + "\" (mm:ss:ff, seconds below 60, frames below 75)");
    return (m * 60 + s) * kFramesPerSecond + f;
  }

  PendingTrack& CurrentTrack(const char* keyword) {
    if (tracks_.empty()) Fail(std::string(keyword) + " before any TRACK");
    return tracks_.back();
  }

  void CloseTrack() {
    if (tracks_.empty()) return;
    const PendingTrack& t = tracks_.back();
    bool hasStart = std::any_of(t.indexes.begin(), t.indexes.end(),
                                [](const Index& i) { return i.number == 1; });
    if (!hasStart) Fail("track " + TrackName(t.number) + " has no INDEX 01", t.line);
  }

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
    CloseFile();
    std::string type = Upper(words[2]);
    auto row = std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                            [&](const FileTypeRow& r) { return type == r.name; });
    if (row == std::end(kFileTypes))
      Fail("file type \"" + words[2] + "\" is not supported (BINARY or WAVE)");
    const std::string& name = words[1];
    std::filesystem::path resolved = folder_ / name;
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
        if (dynamic_cast<const CueSheet::Error*>(&e)) throw;
        Fail("\"" + name + "\" " + e.what());
      }
    } else {
      file.dataBytes = std::filesystem::file_size(resolved, ec);
      if (ec) Fail("cannot read \"" + name + "\": " + ec.message());
    }
    uint64_t sectors = (file.dataBytes + kSectorBytes - 1) / kSectorBytes;
    if (sectors > uint64_t(kMaxBlocks)) Fail("\"" + name + "\" is longer than a disc can be");
    file.sectors = int32_t(sectors);
    files_.push_back(file);
    pending_.push_back({name, line_});
  }

  void OnTrack(const Words& words) {
    Expect(words, 3, "TRACK nn AUDIO|MODE1/2352");
    if (files_.empty()) Fail("TRACK before any FILE");
    CloseTrack();
    int number = Number(words[1], "track number");
    if (number < 1) Fail("track numbers start at 01");
    if (!tracks_.empty() && number != tracks_.back().number + 1)
      Fail("track " + TrackName(number) + " does not follow track " +
           TrackName(tracks_.back().number));
    std::string mode = Upper(words[2]);
    auto row = std::find_if(std::begin(kTrackModes), std::end(kTrackModes),
                            [&](const TrackModeRow& r) { return mode == r.name; });
    if (row == std::end(kTrackModes))
      Fail("track mode \"" + words[2] + "\" is not supported (AUDIO or MODE1/2352)");
    tracks_.push_back({number, row->mode, row->control, line_, {}});
    pending_.back().used = true;
  }

  void OnIndex(const Words& words) {
    Expect(words, 3, "INDEX nn mm:ss:ff");
    PendingTrack& t = CurrentTrack("INDEX");
    int file = int(files_.size()) - 1;
    if (t.mode != CueSheet::TrackMode::Audio && files_.back().type == CueSheet::FileType::Wave)
      Fail("a data track cannot come from a WAVE file");
    int number = Number(words[1], "index number");
    int32_t position = Frames(words[2]);
    int expected = t.indexes.empty() ? (number == 0 ? 0 : 1) : t.indexes.back().number + 1;
    if (number != expected)
      Fail("INDEX " + TrackName(number) + " is out of order (INDEX " + TrackName(expected) +
           " expected)");
    if (lastPosition_ && *lastPosition_ >= position && lastFile_ == file)
      Fail("INDEX " + TrackName(number) + " " + words[2] + " is out of order (not after " +
           Msf(*lastPosition_) + ")");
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
    if (t.hasPregap || !t.indexes.empty()) Fail("PREGAP must come once, before the track's INDEX");
    t.pregap = Frames(words[1]);
    t.hasPregap = true;
  }

  void OnPostgap(const Words& words) {
    Expect(words, 2, "POSTGAP mm:ss:ff");
    PendingTrack& t = CurrentTrack("POSTGAP");
    if (t.hasPostgap || t.indexes.empty() || t.indexes.back().number < 1)
      Fail("POSTGAP must come once, after the track's INDEX 01");
    t.postgap = Frames(words[1]);
    t.hasPostgap = true;
  }

  void OnFlags(const Words& words) {
    PendingTrack& t = CurrentTrack("FLAGS");
    if (t.hasFlags || !t.indexes.empty()) Fail("FLAGS must come once, before the track's INDEX");
    for (size_t i = 1; i < words.size(); ++i) {
      std::string flag = Upper(words[i]);
      auto row = std::find_if(std::begin(kFlags), std::end(kFlags),
                              [&](const FlagRow& r) { return flag == r.name; });
      if (row == std::end(kFlags)) Fail("unknown flag \"" + words[i] + "\"");
      t.control |= row->control;
    }
    t.hasFlags = true;
  }

  void Ignore(const Words&) {}

  void Finish() {
    if (tracks_.empty()) Fail("the sheet holds no TRACK");
    CloseTrack();
    CloseFile();
  }

  // Lays the files end to end. The sectors of a file before a track's first index belong
  // to the track before; POSTGAP and PREGAP are silence that no file holds, put between the
  // two tracks.
  CueSheet Layout() {
    CueSheet sheet;
    sheet.path_ = path_;
    sheet.files_ = files_;
    int32_t disc = 0;
    auto emit = [&](int file, int64_t from, int64_t count, int line) {
      if (count <= 0) return;
      if (disc + count > kMaxBlocks) Fail("the disc runs past 99:59:74", line);
      sheet.extents_.push_back({disc, int32_t(count), file, from});
      disc += int32_t(count);
    };
    std::vector<int32_t> begins(tracks_.size());
    size_t next = 0;
    for (int f = 0; f < int(files_.size()); ++f) {
      int64_t cursor = 0;
      for (; next < tracks_.size() && tracks_[next].indexes.front().file == f; ++next) {
        const PendingTrack& t = tracks_[next];
        int32_t first = t.indexes.front().position;
        emit(f, cursor, first - cursor, pending_[size_t(f)].line);
        cursor = first;
        if (next > 0) emit(-1, 0, tracks_[next - 1].postgap, tracks_[next - 1].line);
        begins[next] = disc;
        emit(-1, 0, t.pregap, t.line);
      }
      emit(f, cursor, files_[size_t(f)].sectors - cursor, pending_[size_t(f)].line);
    }
    emit(-1, 0, tracks_.back().postgap, tracks_.back().line);
    sheet.leadout_ = disc;

    for (size_t i = 0; i < tracks_.size(); ++i) {
      const PendingTrack& t = tracks_[i];
      const Index& one = *std::find_if(t.indexes.begin(), t.indexes.end(),
                                       [](const Index& x) { return x.number == 1; });
      int32_t start = 0;
      for (const CueSheet::Extent& e : sheet.extents_)
        if (e.file == one.file && e.fileSector <= one.position &&
            one.position < e.fileSector + e.sectors)
          start = e.lba + int32_t(one.position - e.fileSector);
      sheet.tracks_.push_back({t.number, t.mode, t.control, begins[i], start});
    }
    return sheet;
  }

  std::string path_;
  std::filesystem::path folder_;
  int line_ = 0;
  std::vector<CueSheet::File> files_;
  std::vector<PendingFile> pending_;
  std::vector<PendingTrack> tracks_;
  std::optional<int32_t> lastPosition_;
  int lastFile_ = -1;
};

const CueSheet::Parser::Keyword CueSheet::Parser::kKeywords[] = {
    {"FILE", &Parser::OnFile},
    {"TRACK", &Parser::OnTrack},
    {"INDEX", &Parser::OnIndex},
    {"PREGAP", &Parser::OnPregap},
    {"POSTGAP", &Parser::OnPostgap},
    {"FLAGS", &Parser::OnFlags},
    // Disc and track texts: nothing this drive reports.
    {"TITLE", &Parser::Ignore},
    {"PERFORMER", &Parser::Ignore},
    {"SONGWRITER", &Parser::Ignore},
    {"CATALOG", &Parser::Ignore},
    {"ISRC", &Parser::Ignore},
    {"CDTEXTFILE", &Parser::Ignore},
};

void CueSheet::Parser::Dispatch(const Words& words) {
  std::string keyword = Upper(words[0]);
  for (const Keyword& k : kKeywords)
    if (keyword == k.name) return (this->*k.handle)(words);
  Fail("unknown keyword \"" + words[0] + "\"");
}

CueSheet CueSheet::Load(const std::string& path) {
  return Parser(path).Parse();
}

const CueSheet::Track& CueSheet::TrackOf(int32_t lba) const {
  auto it = std::upper_bound(tracks_.begin(), tracks_.end(), lba,
                             [](int32_t block, const Track& t) { return block < t.begin; });
  return it == tracks_.begin() ? tracks_.front() : *(it - 1);
}

}  // namespace platform

}  // namespace corvane
