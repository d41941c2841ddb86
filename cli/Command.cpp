#include "cli/Command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corvane {

namespace cli {

std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

bool Args::Flag(const std::string& name) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  words_.erase(it);
  return true;
}

bool Args::Has(const std::string& name) const {
  return std::find(words_.begin(), words_.end(), name) != words_.end();
}

std::string Args::Value(const std::string& name, const std::string& fallback) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return fallback;
  if (it + 1 == words_.end()) throw UsageError(name + " needs a value");
  std::string value = *(it + 1);
  words_.erase(it, it + 2);
  return value;
}

std::vector<std::string> Args::Values(const std::string& name) {
  std::vector<std::string> values;
  while (Has(name)) values.push_back(Value(name));
  return values;
}

long Args::Number(const std::string& name, long fallback, long low, long high) {
  if (!Has(name)) return fallback;
  std::string text = Value(name);
  long n = 0;
  if (!ParseWholeNumber(text, n) || n < low || n > high)
    throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  return n;
}

std::vector<std::string> Args::Rest() {
  for (auto& w : words_)
    if (w.size() > 1 && w[0] == '-' && w != "-") throw UsageError("unknown option " + w);
  return words_;
}

bool ParseWholeNumber(const std::string& text, long& n) {
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  size_t used = 0;
  try {
    n = std::stol(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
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
