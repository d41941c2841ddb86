// The tag texts of a finished MP3 file, put into the file itself: an ID3v1 block of 128
// bytes at its end and an ID3v2.3.0 tag at its start. Texts are UTF-8; what ISO-8859-1
// cannot hold goes into ID3v2 as UTF-16 and into ID3v1 as "?". The year goes into TYER as
// its four digits and, when it is a full date (2003-05-01), into TDAT as day and month.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct ID3Fields {
  std::string artist;
  std::string album;
  std::string title;
  std::string year;
  std::string genre;
  std::string comment;
  std::string track;
  std::string encodedBy;
  std::string link;
  std::string copyright;
  std::string composer;
  std::string firstPerformer;
  std::string isrc;
};

// Writes the block at the end of the file, replacing one already there. True when the
// whole block was written; the file is left as it was when that fails.
bool WriteID3v1(const std::string& FileName, const ID3Fields& Fields);
// Writes the tag at the start of the file, in the room of one already there when it fits,
// else in front of the audio. True when all of it was written; a file that cannot be read
// whole or extended is left as it was.
bool WriteID3v2(const std::string& FileName, const ID3Fields& Fields);
// The block and a new tag as bytes, for a file written from front to back (a pipe), where
// neither can be put in place afterwards: the tag goes before the audio, the block after it.
std::vector<uint8_t> ID3v1Block(const ID3Fields& Fields);
std::vector<uint8_t> ID3v2Tag(const ID3Fields& Fields);
// 0..147 for the genre named Text (spaces around it and letter case aside); 255 for none.
int32_t GenreIndex(const std::string& Text);
// The genre's name for 0..147; empty otherwise.
std::string GenreName(int32_t Number);

}  // namespace corvane
