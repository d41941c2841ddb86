/*
 * Keeps one process-wide table from drive letters to drives, filled by a scan of the machine and
 * by AttachDrive. The public functions lock its mutex before they touch it; Scanned and Scan run
 * under that lock and must not take it again, since the mutex is not recursive. The attached mark
 * of an entry decides whether a rescan drops it and whether DetachDrive may remove it.
 */
#include "platform/devices/DriveTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/devices/LinuxDrive.h"

namespace corvane {

namespace platform {
namespace {

struct Entry {
  std::shared_ptr<Drive> drive;
  bool attached;  // by the host; the machine's own drives cannot be detached
};

struct Table {
  std::mutex mutex;
  bool scanned = false;
  std::string root = "/";
  std::map<char, Entry> drives;
};

Table& TheTable() {
  static Table table;
  return table;
}

constexpr char kFirstLetter = 'D';

char Upper(char letter) {
  return char(std::toupper(static_cast<unsigned char>(letter)));
}

// The number N of a kernel name "srN"; -1 for any other name.
long OpticalNumber(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sr") != 0) return -1;
  long number = -1;
  // The number must reach the end of the name: sr12 gives 12, while sr1a stops at the a and gives
  // -1.
  auto [end, error] = std::from_chars(name.data() + 2, name.data() + name.size(), number);
  return error == std::errc() && end == name.data() + name.size() ? number : -1;
}

// Replaces the machine's drives with those under root/dev, in kernel order, on the free
// letters from D:. Attached drives keep their letters.
void Scan(Table& t, const std::filesystem::path& root) {
  // The old machine drives go first, so that their letters are free again for this scan.
  std::erase_if(t.drives, [](const auto& item) { return !item.second.attached; });
  std::vector<std::pair<long, std::filesystem::path>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "dev", error)) {
    long number = OpticalNumber(entry.path().filename().string());
    if (number >= 0) found.emplace_back(number, entry.path());
  }
  // Directory order is arbitrary; sorting by number puts sr2 before sr10.
  std::sort(found.begin(), found.end());
  char letter = kFirstLetter;
  // With a drive attached at E, sr0 takes D and sr1 takes F.
  for (const auto& [number, path] : found) {
    while (letter <= 'Z' && t.drives.count(letter)) ++letter;
    if (letter > 'Z') break;
    t.drives[letter] = {std::make_shared<LinuxDrive>(path.string()), false};
  }
  t.scanned = true;
  t.root = root.string();
}

// The table, with the machine's drives found on first use.
Table& Scanned() {
  auto& t = TheTable();
  if (!t.scanned) Scan(t, "/");
  return t;
}

}  // namespace

std::shared_ptr<Drive> FindDrive(char letter) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = Scanned().drives.find(Upper(letter));
  return it == t.drives.end() ? nullptr : it->second.drive;
}

char AttachDrive(std::shared_ptr<Drive> drive, char letter) {
  if (!drive) return 0;
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  // The machine's drives must have their letters before a free one is looked for.
  Scanned();
  if (letter) {
    letter = Upper(letter);
    // An explicit letter may be B or C, which the automatic search from D never hands out.
    if (letter < 'B' || letter > 'Z' || t.drives.count(letter)) return 0;
  } else {
    for (char c = kFirstLetter; c <= 'Z' && !letter; ++c)
      if (!t.drives.count(c)) letter = c;
    if (!letter) return 0;
  }
  t.drives[letter] = {std::move(drive), true};
  return letter;
}

bool DetachDrive(char letter) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = Scanned().drives.find(Upper(letter));
  if (it == t.drives.end() || !it->second.attached) return false;
  t.drives.erase(it);
  return true;
}

std::vector<char> DriveLetters() {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  std::vector<char> letters;
  for (auto& [letter, entry] : Scanned().drives) letters.push_back(letter);
  return letters;
}

void RescanOpticalDrives(const std::string& root) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  // This marks the table as scanned, so a rescan made as the first call keeps "/" from being
  // scanned.
  Scan(t, root);
}

std::string MachineRoot() {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.root;
}

}  // namespace platform

}  // namespace corvane
