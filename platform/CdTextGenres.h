// The genre codes of a CD-Text GENRE pack and their names: code 0 is "not used", 1 "not
// defined", the names count from code 2.
#pragma once

#include <cstdint>
#include <iterator>

namespace corvane {

namespace platform {

// The position gives the code, which is the index plus 2: "Classical" at index 3 is code 5, and
// "World Music" at index 26 is code 28. Inserting or reordering a name would change the meaning of
// the codes after it.
constexpr const char* kCdTextGenreNames[] = {"Adult Contemporary",
                                             "Alternative Rock",
                                             "Childrens Music",
                                             "Classical",
                                             "Contemporary Christian",
                                             "Country",
                                             "Dance",
                                             "Easy Listening",
                                             "Erotic",
                                             "Folk",
                                             "Gospel",
                                             "Hip Hop",
                                             "Jazz",
                                             "Latin",
                                             "Musical",
                                             "New Age",
                                             "Opera",
                                             "Operetta",
                                             "Pop Music",
                                             "RAP",
                                             "Reggae",
                                             "Rock Music",
                                             "Rhythm & Blues",
                                             "Sound Effects",
                                             "Soundtrack",
                                             "Spoken Word",
                                             "World Music"};
// CdTextGenreName answers nullptr for this code as it does for 0, so a caller that must tell the
// two apart compares the code itself.
constexpr uint16_t kCdTextGenreNotDefined = 1;
constexpr uint16_t kCdTextGenreFirstNamed = 2;

// The name of a genre code; nullptr for a code without one.
constexpr const char* CdTextGenreName(uint16_t code) {
  // The lower bound has to be tested first. The subtraction is done in int, so code 1 would give
  // -1, pass the size test and index before the array. Code 28 gives 26, below the 27 names; code
  // 29 gives 27 and yields nullptr.
  return code >= kCdTextGenreFirstNamed &&
                 code - kCdTextGenreFirstNamed < uint16_t(std::size(kCdTextGenreNames))
             ? kCdTextGenreNames[code - kCdTextGenreFirstNamed]
             : nullptr;
}

}  // namespace platform

}  // namespace corvane
