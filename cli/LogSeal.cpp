#include "cli/LogSeal.h"

#include "cli/Sha256.h"

namespace corvane {

namespace cli {

namespace {

constexpr char kLead[] = "Log checksum (SHA-256 of the lines above): ";
constexpr size_t kDigits = 64;

}  // namespace

std::string Sealed(const std::string& text) {
  std::string out = text;
  return out.append(kLead).append(Sha256Hex(text)).append("\n");
}

SealState CheckSeal(const std::string& text) {
  const std::string lead = kLead;
  const size_t line = lead.size() + kDigits + 1;
  // A checksum line that is there but not last and whole: lines added after it, its line
  // ends changed, or a byte cut off.
  const SealState misplaced =
      text.find(lead) == std::string::npos ? SealState::Missing : SealState::Changed;
  if (text.size() < line || text.back() != '\n') return misplaced;
  const size_t at = text.size() - line;
  if ((at > 0 && text[at - 1] != '\n') || text.compare(at, lead.size(), lead) != 0)
    return misplaced;
  const std::string above = text.substr(0, at);
  return text.compare(at + lead.size(), kDigits, Sha256Hex(above)) == 0 ? SealState::Intact
                                                                        : SealState::Changed;
}

}  // namespace cli

}  // namespace corvane
