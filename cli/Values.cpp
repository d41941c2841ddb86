/*
 * Turns option text into values and, where it refuses one, into the phrase that says what the
 * option takes; an empty phrase means accepted. Drives and read offsets are checked by running
 * their parser, while the WAV shape goes the other way: its parser runs the check first and then
 * converts. Drive indexes, WAV fields and read offsets share one strict whole-number reader. The
 * last two functions write instead of reading: fixed-width hexadecimal and JSON string literals.
 */
#include "cli/Values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "cli/FileNames.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

namespace {

// What the PCM converter makes; 0 stands for the CD's own value.
constexpr long kWavBits[] = {0, 8, 16, 24, 32};
constexpr long kLowestWavRate = 1000, kHighestWavRate = 384000, kMostWavChannels = 2;
constexpr long kLastDriveIndex = 25;

// The size is tested first, so a short text gives false before an iterator could pass its end.
bool Digits(const std::string& text, size_t at, size_t count) {
  return text.size() >= at + count &&
         std::all_of(text.begin() + long(at), text.begin() + long(at + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool ParseWholeNumber(const std::string& text, long& n) {
  // std::stol would skip leading blanks and accept a plus, so both are refused before it runs.
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  size_t used = 0;
  // std::stol throws when there are no digits and when the number overflows a long; either way n
  // keeps its old value.
  try {
    n = std::stol(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  // "12x" stops after two of three characters and is refused, though n is already 12 by then.
  return used == text.size();
}

std::optional<DriveName> ParseDrive(const std::string& text) {
  DriveName drive;
  // One letter, alone or with a colon, is a drive letter; anything else must be an index. The
  // casts matter because the cctype functions are undefined for negative char values.
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) &&
      (text.size() == 1 || (text.size() == 2 && text[1] == ':'))) {
    drive.letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    return drive;
  }
  if (ParseWholeNumber(text, drive.index) && drive.index >= 0 && drive.index <= kLastDriveIndex)
    return drive;
  return std::nullopt;
}

std::string CheckDrive(const std::string& text) {
  return ParseDrive(text) ? "" : "takes a drive letter (D or D:) or an index from 0 to 25";
}

std::string CheckFileName(const std::string& text) {
  return text.empty() ? "takes a file name" : "";
}

corvane::eDriveAccess DriveAccessNamed(const std::string& word) {
  struct Row {
    const char* word;
    corvane::eDriveAccess access;
  };
  static constexpr Row kRows[] = {{"spti", corvane::DRIVE_ACCESS_SPTI},
                                  {"ioctl", corvane::DRIVE_ACCESS_IOCTL},
                                  {"aspi", corvane::DRIVE_ACCESS_ASPI}};
  for (const Row& row : kRows)
    if (word == row.word) return row.access;
  // Any word outside the table ends here too, so a misspelt one is not reported.
  return corvane::DRIVE_ACCESS_AUTO;
}

std::string CheckHost(const std::string& text) {
  // Through the cast, bytes from 0x80 up compare above the blank, so non-ASCII names pass.
  bool plain = !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
  });
  return plain ? "" : "takes a host name or address";
}

std::string CheckYear(const std::string& text) {
  const std::string why = "takes a year: YYYY, YYYY-MM or YYYY-MM-DD";
  if (!Digits(text, 0, 4)) return why;
  if (text.size() == 4) return "";
  // Each longer form is tested only once the shorter one has held, so "2024-5" fails here on its
  // size and "2024-05-1" further down.
  if (text.size() < 7 || text[4] != '-' || !Digits(text, 5, 2)) return why;
  int month = std::stoi(text.substr(5, 2));
  if (month < 1 || month > 12) return why;
  if (text.size() == 7) return "";
  if (text.size() != 10 || text[7] != '-' || !Digits(text, 8, 2)) return why;
  // No leap-year rule applies: February takes day 29 in every year.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int day = std::stoi(text.substr(8, 2));
  return day >= 1 && day <= kDays[month - 1] ? "" : why;
}

std::optional<corvane::WAV_Properties> ParseWavShape(const std::string& text) {
  // The check proves that there are two colons and three numbers in range, so the parse results
  // below need no test and the narrowing casts lose nothing.
  if (!CheckWavShape(text).empty()) return std::nullopt;
  size_t first = text.find(':'), second = text.find(':', first + 1);
  long rate = 0, channels = 0, bits = 0;
  ParseWholeNumber(text.substr(0, first), rate);
  ParseWholeNumber(text.substr(first + 1, second - first - 1), channels);
  ParseWholeNumber(text.substr(second + 1), bits);
  return corvane::WAV_Properties{int32_t(rate), int16_t(channels), int16_t(bits)};
}

const char* CdWavShape() {
  // Built once and kept for the life of the program, so the returned pointer stays valid.
  static const std::string shape = std::to_string(corvane::kCdSampleRate)
                                       .append(":")
                                       .append(std::to_string(corvane::kCdChannels))
                                       .append(":")
                                       .append(std::to_string(corvane::kCdBitsPerSample));
  return shape.c_str();
}

std::string CheckWavShape(const std::string& text) {
  const std::string usage =
      std::string("takes RATE:CHANNELS:BITS, 0 for the CD's ").append(CdWavShape());
  // For "44100:2:16" the colons are at 5 and 7, and the middle field is 7 - 5 - 1 = 1 character
  // long. Without any colon, first + 1 wraps to 0 and the second search finds nothing either.
  size_t first = text.find(':'), second = text.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos ||
      text.find(':', second + 1) != std::string::npos)
    return usage;
  long rate = 0, channels = 0, bits = 0;
  if (!ParseWholeNumber(text.substr(0, first), rate) ||
      !ParseWholeNumber(text.substr(first + 1, second - first - 1), channels) ||
      !ParseWholeNumber(text.substr(second + 1), bits))
    return usage;
  if (rate != 0 && (rate < kLowestWavRate || rate > kHighestWavRate))
    return "takes a rate of 1000 to 384000 Hz (or 0)";
  if (channels < 0 || channels > kMostWavChannels) return "takes 1 or 2 channels (or 0)";
  if (std::find(std::begin(kWavBits), std::end(kWavBits), bits) == std::end(kWavBits))
    return "takes 8, 16, 24 or 32 bits (or 0)";
  return "";
}

std::optional<int32_t> ParseReadOffset(const std::string& text) {
  long n = 0;
  // The number reader refuses a plus, so one is stripped here: "+6" is read as "6", while "+"
  // alone leaves an empty text and fails.
  const bool plus = !text.empty() && text[0] == '+';
  // "+-6" is no number.
  if (plus && text.size() > 1 && text[1] == '-') return std::nullopt;
  if (!ParseWholeNumber(plus ? text.substr(1) : text, n)) return std::nullopt;
  // The range is tested on the long, before the cast narrows it.
  if (n < -kMostReadOffset || n > kMostReadOffset) return std::nullopt;
  return int32_t(n);
}

std::string CheckReadOffset(const std::string& text) {
  if (ParseReadOffset(text)) return "";
  std::string why = "takes a whole number of samples from -";
  why.append(std::to_string(kMostReadOffset))
      .append(" to +")
      .append(std::to_string(kMostReadOffset));
  return why;
}

std::string CheckHttpUrl(const std::string& text) {
  const std::string why = "takes an http:// or https:// address";
  for (const char* scheme : {"http://", "https://"}) {
    const std::string prefix = scheme;
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = text.substr(prefix.size());
    // A slash straight after the scheme means an empty host. The host check runs over the path as
    // well, so a blank anywhere refuses the address.
    const bool plain = !rest.empty() && rest[0] != '/' && CheckHost(rest).empty();
    return plain ? "" : why;
  }
  return why;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      // JSON is UTF-8: a byte that is no part of a character (a path may hold one) stands
      // as the replacement character.
      char32_t cp = 0;
      const size_t length = DecodeUtf8(text, at, cp);
      if (length == 0) {
        out += "\\ufffd";
      } else {
        out.append(text, at, length);
        // The loop's own increment steps over the last byte: a three-byte character at 5 moves at
        // to 7, then to 8.
        at += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace cli

}  // namespace corvane
