// File names made from text that comes from outside (a disc database, the disc's CD-Text):
// every name one safe component of a path, and the name template that lays the tracks out
// below the output folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

namespace cli {

// The longest component a name becomes, in bytes: within every Linux file system's 255,
// with room for a " (2)" and a ".part".
constexpr size_t kLongestName = 200;

// Text from a disc or a database as a terminal, a tag or a log may show it: tabs and line
// breaks become blanks, other control characters (C0, DEL, C1) go, so that no title can
// move the cursor, retitle the terminal or join two words.
std::string Printable(const std::string& text);

// `text` as one component of a path: path separators and the characters file systems
// refuse (\ : * ? " < > |) become "_", control characters and broken UTF-8 go, runs of dots
// become one, and leading dots and blanks and trailing blanks and dots go; at most
// `longest` bytes, never cutting a UTF-8 character. Empty when nothing is left.
std::string SafeName(const std::string& text, size_t longest = kLongestName);

// What the fields of a name template stand for.
struct NameFields {
  std::string albumArtist;  // %A
  std::string album;        // %T
  std::string artist;       // %a: the track's
  std::string title;        // %t
  int number = 0;           // %n, two digits
  int count = 0;            // %N, two digits
  std::string year;         // %y
  std::string genre;        // %g
  std::string discId;       // %d
  std::string extension;    // %e
};

// The fields a template takes, for the usage: "%A album artist, ...".
std::string TemplateFields();
// Why a template is refused ("" when it is fine): an unknown or unfinished field, an
// absolute path, an empty component or a "." or ".." component.
std::string CheckTemplate(const std::string& form);
// The relative path a template gives: its own "/" separate folders, each field is made
// safe before it goes in, and each component is cut to kLongestName bytes (the last one
// before its extension, which stays). A component that comes out empty becomes "_".
std::string ExpandTemplate(const std::string& form, const NameFields& fields);

// Makes the paths distinct, as file systems that ignore letter case see them too: a later
// path equal to an earlier one gets " (2)", " (3)" ... before its extension.
void MakeDistinct(std::vector<std::string>& paths);

// Whether `path` lies inside the folder `folder` once both are resolved (symbolic links
// followed as far as they exist).
bool Inside(const std::string& path, const std::string& folder);

// The UTF-8 character at `at` into `cp`; its length in bytes, 0 where the bytes there are
// no well-formed character (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& cp);

// ASCII letters in lower case, as names are compared where case does not tell them apart.
std::string CaseFolded(std::string text);

}  // namespace cli

}  // namespace corvane
