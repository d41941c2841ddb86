// The option values that are more than a word or a number: how they are read and why one is
// refused. The option table checks with these; the commands read with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/CorvaneTypes.h"

namespace corvane {

namespace cli {

// A whole decimal number, nothing before or after it (no sign but '-', no blanks): false
// when the text is not one.
bool ParseWholeNumber(const std::string& text, long& n);

// A drive as --drive names it: its letter (D, d, D:) or its index in the drive list.
struct DriveName {
  char letter = 0;  // upper case; 0 when an index was given
  long index = -1;
};
std::optional<DriveName> ParseDrive(const std::string& text);
std::string CheckDrive(const std::string& text);

// A file name: anything but nothing.
std::string CheckFileName(const std::string& text);

// The access path --backend names; DRIVE_ACCESS_AUTO for "auto".
corvane::eDriveAccess DriveAccessNamed(const std::string& word);

// A host name or address: no blanks, no control characters.
std::string CheckHost(const std::string& text);

// A year as the tags take it: YYYY, YYYY-MM or YYYY-MM-DD.
std::string CheckYear(const std::string& text);

// --wav RATE:CHANNELS:BITS, 0 standing for the CD's value.
// The CD's own shape in that form: "44100:2:16".
const char* CdWavShape();
std::optional<corvane::WAV_Properties> ParseWavShape(const std::string& text);
std::string CheckWavShape(const std::string& text);

// --offset: a whole number of samples, with a sign or without ("+6" as the offset lists
// write it), within kMostReadOffset either way.
constexpr long kMostReadOffset = 99999;
std::optional<int32_t> ParseReadOffset(const std::string& text);
std::string CheckReadOffset(const std::string& text);

// An http:// or https:// address with a host.
std::string CheckHttpUrl(const std::string& text);

// Eight upper-case hexadecimal digits: "0A1B2C3D".
std::string Hex8(uint32_t value);

// JSON string literal of a UTF-8 text.
std::string JsonString(const std::string& text);

}  // namespace cli

}  // namespace corvane
