// One argument of a call into a library loaded at run time. The kind says how the C
// prototype takes it: a 32-bit int, a C long, an address, a float, a double, the address of
// a zero-terminated copy of a text, or a list whose elements are the arguments.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dll/ForeignCall.h"

namespace corvane {

class cDLLArg;
using cDLLArgs = std::vector<cDLLArg>;

class cDLLArg {
 public:
  enum class Kind { Int32, Long, Pointer, Float, Double, Text, List };

  // Any integer becomes a 32-bit int; one outside its range fails the call that gets it.
  template <std::integral T>
  requires(!std::same_as<T, bool>) cDLLArg(T value)
      : kind_(Kind::Int32), fits_(std::in_range<int32_t>(value)) {
    if (fits_) integer_ = int32_t(value);
  }
  // Booleans would pass as whatever a caller thinks true is; say 1 or 0 instead.
  cDLLArg(bool) = delete;
  template <class T>
  cDLLArg(T* address)
      : kind_(Kind::Pointer), pointer_(const_cast<void*>(static_cast<const void*>(address))) {}
  cDLLArg(std::nullptr_t) : kind_(Kind::Pointer) {}
  cDLLArg(float value) : kind_(Kind::Float), real_(value) {}
  cDLLArg(double value) : kind_(Kind::Double), real_(value) {}
  cDLLArg(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  cDLLArg(cDLLArgs list) : kind_(Kind::List), list_(std::move(list)) {}
  // For a parameter declared long (64 bits here).
  static cDLLArg Long(long value);

  Kind ArgKind() const { return kind_; }

  // The values a call passes for `args`. With `unwrapSingleList`, a list that holds only
  // a list passes the inner list's elements. Throws corvane::Error (with `source`) for an
  // integer out of range (6, "Overflow") or a list where a value belongs (13, "Type
  // mismatch"). Text values point into `args`, which must outlive the call.
  static std::vector<platform::ForeignValue> Values(const cDLLArgs& args, bool unwrapSingleList,
                                                    const std::string& source);
  // The same into `values`, whose room is kept from one call to the next.
  static void Values(const cDLLArgs& args, bool unwrapSingleList, const std::string& source,
                     std::vector<platform::ForeignValue>& values);

 private:
  platform::ForeignValue Value(const std::string& source) const;

  Kind kind_;
  bool fits_ = true;
  long integer_ = 0;
  void* pointer_ = nullptr;
  double real_ = 0;
  std::string text_;
  cDLLArgs list_;
};

}  // namespace corvane
