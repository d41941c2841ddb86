/*
 * Turns the --drive text, or its absence, into an index within the list of drive letters, or
 * throws a Failure.
 */
#include "cli/DriveChoice.h"

#include <algorithm>
#include <sstream>

#include "cli/Failure.h"
#include "cli/Values.h"

namespace corvane {

namespace cli {

std::string InquiryName(const std::string& listed) {
  // Skips the three characters of "D: "; the min keeps substr from throwing on a shorter string.
  std::istringstream words(listed.substr(std::min<size_t>(listed.size(), 3)));
  std::string out;
  for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::string DriveList(const std::vector<std::string>& letters) {
  std::string list;
  for (size_t i = 0; i < letters.size(); ++i) list += (i ? ", " : "") + letters[i] + ":";
  return list;
}

int32_t ChooseDrive(const Args& args, const std::vector<std::string>& letters,
                    const std::vector<char>& images) {
  if (letters.empty()) Fail(Fault::NoDrive);
  auto indexOf = [&](char letter) -> int32_t {
    for (size_t i = 0; i < letters.size(); ++i)
      if (letters[i] == std::string(1, letter)) return int32_t(i);
    return -1;
  };
  if (!args.Has("--drive")) {
    // An image whose letter is not listed gives -1 and falls back to the first drive.
    int32_t image = images.empty() ? -1 : indexOf(images.front());
    return image >= 0 ? image : 0;
  }
  const std::string text = args.Text("--drive");
  const DriveName drive = ParseDrive(text).value_or(DriveName{});
  int32_t index = drive.letter ? indexOf(drive.letter) : int32_t(drive.index);
  // Catches both a letter not found (-1) and an index too high, such as 2 with two drives.
  if (index < 0 || size_t(index) >= letters.size())
    Fail(Fault::NoSuchDrive, {text, DriveList(letters)});
  return index;
}

}  // namespace cli

}  // namespace corvane
