// The text keys of an iSCSI login: what the initiator offers, what this target answers,
// and the values in force once both have spoken.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace iscsi {

using TextKeys = std::vector<std::pair<std::string, std::string>>;

// "key=value" texts, each ended by a NUL.
TextKeys ParseKeys(const std::vector<uint8_t>& data);
std::vector<uint8_t> FormatKeys(const TextKeys& keys);

class IscsiNegotiation {
 public:
  // The longest data segment this target takes, declared to the initiator.
  static constexpr uint32_t kReceiveLength = 262144;

  IscsiNegotiation();

  // Answers the keys of one request; values the initiator only declares are kept.
  TextKeys Answer(const TextKeys& offered);
  // Keys this target must declare once, in the operational stage, whether asked or not.
  TextKeys Declarations();

  std::string Value(const std::string& key) const;
  uint32_t Number(const std::string& key) const;
  bool Yes(const std::string& key) const { return Value(key) == "Yes"; }

 private:
  std::map<std::string, std::string> values_;
  bool declared_ = false;
};

}  // namespace iscsi

}  // namespace corvane
