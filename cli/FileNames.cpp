#include "cli/FileNames.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace corvane {

namespace cli {

namespace {

// Characters some file system a user copies music to refuses (FAT, NTFS, SMB shares).
constexpr char kRefused[] = "/\\:*?\"<>|";

struct FieldRow {
  char letter;
  const char* meaning;
  std::string (*value)(const NameFields& f);
};

std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

const FieldRow kFields[] = {
    {'A', "album artist", [](const NameFields& f) { return f.albumArtist; }},
    {'T', "album title", [](const NameFields& f) { return f.album; }},
    {'a', "track artist", [](const NameFields& f) { return f.artist; }},
    {'t', "track title", [](const NameFields& f) { return f.title; }},
    {'n', "track number, two digits", [](const NameFields& f) { return TwoDigits(f.number); }},
    {'N', "track count", [](const NameFields& f) { return TwoDigits(f.count); }},
    {'y', "year", [](const NameFields& f) { return f.year; }},
    {'g', "genre", [](const NameFields& f) { return f.genre; }},
    {'d', "disc ID", [](const NameFields& f) { return f.discId; }},
    {'e', "extension", [](const NameFields& f) { return f.extension; }},
};

const FieldRow* FieldOf(char letter) {
  for (const FieldRow& row : kFields)
    if (row.letter == letter) return &row;
  return nullptr;
}

// The length of the UTF-8 sequence `text` starts at `at`, and its code point; 0 when the
// bytes there are no character (a stray continuation, a cut or overlong sequence).
bool Invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0xFEFF;
}

void TrimEnd(std::string& name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
}

}  // namespace

size_t DecodeUtf8(const std::string& text, size_t at, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(at);
  size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  cp = length == 1 ? b : b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

std::string SafeName(const std::string& text, size_t longest) {
  std::string name;
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    size_t length = DecodeUtf8(text, at, cp);
    if (length == 0) {
      ++at;
      continue;
    }
    std::string piece = text.substr(at, length);
    at += length;
    if (Invisible(cp)) continue;
    if (length == 1 && std::strchr(kRefused, char(cp))) piece.assign(1, '_');
    if (piece == "." && (name.empty() || name.back() == '.')) continue;
    if (piece == " " && name.empty()) continue;
    // Whole characters only: a cut one would be broken UTF-8.
    if (name.size() + piece.size() > longest) break;
    name += piece;
  }
  TrimEnd(name);
  return name;
}

std::string TemplateFields() {
  std::string out;
  for (const FieldRow& row : kFields)
    out += std::string(out.empty() ? "" : ", ") + "%" + row.letter + " " + row.meaning;
  return out + ", %% a %";
}

std::string CheckTemplate(const std::string& form) {
  if (form.empty()) return "takes a template";
  if (form[0] == '/') return "names a path inside the output folder, not from the root";
  for (size_t at = 0; at < form.size(); ++at) {
    if (form[at] != '%') continue;
    if (at + 1 == form.size()) return "ends in a % that names no field";
    if (form[at + 1] != '%' && !FieldOf(form[at + 1]))
      return std::string("has no field %") + form[at + 1] + " (the fields: " + TemplateFields() +
             ")";
    ++at;
  }
  for (size_t at = 0;;) {
    size_t end = form.find('/', at);
    std::string part = form.substr(at, end - at);
    if (part.empty()) return "has an empty folder name (two / together, or one at the end)";
    if (part == "." || part == "..") return "keeps within the output folder: no . or .. folders";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::string ExpandTemplate(const std::string& form, const NameFields& fields) {
  std::string path;
  for (size_t at = 0; at < form.size(); ++at) {
    const FieldRow* row = form[at] == '%' && at + 1 < form.size() ? FieldOf(form[at + 1]) : nullptr;
    if (form[at] == '%' && at + 1 < form.size()) ++at;
    // A field's text holds no separator of its own: only the template's make folders.
    path += row ? SafeName(row->value(fields), std::string::npos) : std::string(1, form[at]);
  }
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t end = path.find('/', at);
    parts.push_back(path.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    const std::string extension = "." + fields.extension;
    bool last = i + 1 == parts.size();
    if (last && !fields.extension.empty() && part.size() > extension.size() &&
        part.compare(part.size() - extension.size(), extension.size(), extension) == 0) {
      std::string stem = SafeName(part.substr(0, part.size() - extension.size()),
                                  kLongestName - extension.size());
      part = (stem.empty() ? "_" : stem) + extension;
    } else {
      part = SafeName(part);
      if (part.empty()) part.assign(1, '_');
    }
    out += (i ? "/" : "") + part;
  }
  return out;
}

std::string CaseFolded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

void MakeDistinct(std::vector<std::string>& paths) {
  std::set<std::string> taken;
  for (std::string& path : paths) {
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameAt) dot = path.size();
    std::string candidate = path;
    for (int n = 2; taken.count(CaseFolded(candidate)); ++n) {
      // The number goes inside the name's 200 bytes: the stem gives way, between characters.
      const std::string number = " (" + std::to_string(n) + ")", extension = path.substr(dot);
      const size_t room = kLongestName - std::min(kLongestName, number.size() + extension.size());
      std::string stem = path.substr(nameAt, dot - nameAt);
      if (stem.size() > room) stem = SafeName(stem, room);
      candidate = path.substr(0, nameAt) + stem + number + extension;
    }
    taken.insert(CaseFolded(candidate));
    path = candidate;
  }
}

// What the bytes 0x80 to 0x9F stand for in the Windows code page that database entries and
// discs written as ISO-8859-1 so often use there (€ ’ “ ” …); "" for the five it leaves out.
constexpr const char* kWindows1252[32] = {
    "\u20AC", "",       "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
    "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "",       "\u017D", "",
    "",       "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
    "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "",       "\u017E", "\u0178"};

std::string Printable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8: control codes, which text read as
    // ISO-8859-1 holds only where it was written in that code page.
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
      out += kWindows1252[next - 0x80];
      ++i;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += ' ';
    } else if (c >= 0x20 && c != 0x7F) {
      out += char(c);
    }
  }
  return out;
}

bool Inside(const std::string& path, const std::string& folder) {
  // Absolute first: a relative path none of whose folders exist yet stays relative, and
  // would compare with the resolved folder as if it lay elsewhere.
  std::error_code ec;
  const auto resolved = [&ec](const std::string& p) {
    const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    return ec ? absolute : std::filesystem::weakly_canonical(absolute, ec);
  };
  const std::filesystem::path base = resolved(folder);
  if (ec) return false;
  const std::filesystem::path full = resolved(path);
  if (ec) return false;
  const std::filesystem::path relative = full.lexically_relative(base);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace cli

}  // namespace corvane
