#include "platform/devices/DriveTable.h"

#include <cctype>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Table {
  std::mutex mutex;
  std::map<char, std::shared_ptr<Drive>> attached;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

std::shared_ptr<Drive> FindDrive(char letter) {
  letter = char(std::toupper(static_cast<unsigned char>(letter)));
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.attached.find(letter);
  return it == t.attached.end() ? nullptr : it->second;
}

char AttachDrive(std::shared_ptr<Drive> drive, char letter) {
  if (!drive) return 0;
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  if (letter) {
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'B' || letter > 'Z' || t.attached.count(letter)) return 0;
  } else {
    for (char c = 'D'; c <= 'Z' && !letter; ++c)
      if (!t.attached.count(c)) letter = c;
    if (!letter) return 0;
  }
  t.attached[letter] = std::move(drive);
  return letter;
}

bool DetachDrive(char letter) {
  letter = char(std::toupper(static_cast<unsigned char>(letter)));
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.attached.erase(letter) > 0;
}

std::vector<char> DriveLetters() {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  std::vector<char> letters;
  for (auto& [letter, drive] : t.attached) letters.push_back(letter);
  return letters;
}

}  // namespace platform
