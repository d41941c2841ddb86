/*
 * Settles the text keys of a login. A table gives each known key a rule and this target's own
 * value; Answer looks up an offered key, combines both sides by the rule, stores the outcome and
 * builds the reply. The stored values start as the table's defaults, so Value, Number and Yes can
 * be called before a key has been negotiated. ParseKeys and FormatKeys turn the wire bytes into
 * key lists and back.
 */
#include "IscsiNegotiation.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace corvane {

namespace iscsi {
namespace {

// How the value in force comes from the initiator's and ours.
enum class Rule {
  List,      // the first of the initiator's choices that we take
  Min,       // the smaller number
  Max,       // the larger number
  Or,        // Yes when either says Yes
  And,       // Yes when both say Yes
  Declared,  // each side declares its own; the initiator's is what we must keep to
  Taken,     // the initiator's, needing no answer
};

struct Key {
  const char* name;
  Rule rule;
  const char* ours;  // also the value before negotiation, the protocol's default
};

// Names are matched exactly, case included. A key without a row here is answered with
// "NotUnderstood".
const Key kKeys[] = {
    {"AuthMethod", Rule::List, "None"},
    {"HeaderDigest", Rule::List, "None"},
    {"DataDigest", Rule::List, "None"},
    {"MaxConnections", Rule::Min, "1"},
    {"InitialR2T", Rule::Or, "Yes"},
    {"ImmediateData", Rule::And, "Yes"},
    {"MaxRecvDataSegmentLength", Rule::Declared, "8192"},
    {"MaxBurstLength", Rule::Min, "262144"},
    {"FirstBurstLength", Rule::Min, "65536"},
    {"DefaultTime2Wait", Rule::Max, "0"},
    {"DefaultTime2Retain", Rule::Min, "0"},
    {"MaxOutstandingR2T", Rule::Min, "1"},
    {"DataPDUInOrder", Rule::Or, "Yes"},
    {"DataSequenceInOrder", Rule::Or, "Yes"},
    {"ErrorRecoveryLevel", Rule::Min, "0"},
    {"IFMarker", Rule::And, "No"},
    {"OFMarker", Rule::And, "No"},
    {"InitiatorName", Rule::Taken, ""},
    {"InitiatorAlias", Rule::Taken, ""},
    {"TargetName", Rule::Taken, ""},
    {"SessionType", Rule::Taken, "Normal"},
};

const Key* Find(const std::string& name) {
  for (const Key& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// UINT64_MAX stands for "not a number": empty text, trailing characters, a sign or an overflow.
uint64_t ToNumber(const std::string& text) {
  uint64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() ? n : UINT64_MAX;
}

// "Reject" means that the offer is malformed or holds no choice we take; Answer then leaves the
// stored value alone.
std::string Negotiate(const Key& key, const std::string& theirs) {
  switch (key.rule) {
    case Rule::List: {
      size_t from = 0;
      while (from <= theirs.size()) {
        size_t comma = std::min(theirs.find(',', from), theirs.size());
        // Compares a whole list entry: "CRC32C,None" gives "None" on the second round, while
        // "NoneX" would not match.
        if (theirs.compare(from, comma - from, key.ours) == 0) return key.ours;
        // After the last entry comma equals the size, so this steps past the end and stops the
        // loop.
        from = comma + 1;
      }
      return "Reject";
    }
    case Rule::Min:
    case Rule::Max: {
      uint64_t a = ToNumber(theirs), b = ToNumber(key.ours);
      if (a == UINT64_MAX) return "Reject";
      // An offered MaxBurstLength of 1048576 against our 262144 gives 262144; DefaultTime2Wait of
      // 2 against our 0 gives 2.
      return std::to_string(key.rule == Rule::Min ? std::min(a, b) : std::max(a, b));
    }
    case Rule::Or:
    case Rule::And: {
      if (theirs != "Yes" && theirs != "No") return "Reject";
      bool a = theirs == "Yes", b = std::strcmp(key.ours, "Yes") == 0;
      // InitialR2T=No still gives Yes, as ours is Yes under Or; ImmediateData=No gives No under
      // And.
      return (key.rule == Rule::Or ? a || b : a && b) ? "Yes" : "No";
    }
    default:
      return theirs;
  }
}

}  // namespace

TextKeys ParseKeys(const std::vector<uint8_t>& data) {
  TextKeys keys;
  size_t from = 0;
  while (from < data.size()) {
    auto end = std::find(data.begin() + long(from), data.end(), 0);
    std::string pair(data.begin() + long(from), end);
    // Steps over the NUL. When the last text has none, this lands past the end and the loop stops,
    // with the text still taken.
    from = size_t(end - data.begin()) + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Splits at the first "=", so a value may contain more of them; a text without one becomes a
    // key with an empty value.
    keys.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
  }
  return keys;
}

std::vector<uint8_t> FormatKeys(const TextKeys& keys) {
  std::vector<uint8_t> data;
  for (const auto& [key, value] : keys) {
    std::string pair = key + "=" + value;
    data.insert(data.end(), pair.begin(), pair.end());
    data.push_back(0);
  }
  return data;
}

IscsiNegotiation::IscsiNegotiation() {
  for (const Key& k : kKeys) values_[k.name] = k.ours;
}

TextKeys IscsiNegotiation::Answer(const TextKeys& offered) {
  TextKeys answer;
  for (const auto& [name, value] : offered) {
    const Key* key = Find(name);
    if (!key) {
      answer.emplace_back(name, "NotUnderstood");
      continue;
    }
    std::string result = Negotiate(*key, value);
    // Each offer is weighed against the table, not against an earlier result, so a repeated key
    // replaces what was stored before.
    if (result != "Reject") values_[name] = result;
    // What is stored for such a key is the initiator's limit, which bounds what we send; our own
    // limit is kReceiveLength.
    if (key->rule == Rule::Declared) continue;  // ours goes out with the declarations
    if (key->rule != Rule::Taken) answer.emplace_back(name, result);
  }
  return answer;
}

TextKeys IscsiNegotiation::Declarations() {
  // The flag makes later calls return an empty list, so the declaration goes out once per
  // negotiation object.
  if (declared_) return {};
  declared_ = true;
  return {{"MaxRecvDataSegmentLength", std::to_string(kReceiveLength)}};
}

std::string IscsiNegotiation::Value(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? "" : it->second;
}

uint32_t IscsiNegotiation::Number(const std::string& key) const {
  uint64_t n = ToNumber(Value(key));
  // An unknown key, a text that is no number and a number above 32 bits all give 0.
  return n > UINT32_MAX ? 0 : uint32_t(n);
}

}  // namespace iscsi

}  // namespace corvane
