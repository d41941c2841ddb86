/*
 * Turns a list of arguments into the typed values a foreign call takes. Values chooses which list
 * to pass and converts its elements in order through Value, which switches on the kind and throws
 * for what cannot be passed.
 */
#include "encoders/cDLLArg.h"

#include "corvane/Error.h"

namespace corvane {

// Starting from 0 leaves fits_ true, so 3000000000 passes here, while the same number given as a
// plain integer fails.
cDLLArg cDLLArg::Long(long value) {
  cDLLArg arg(0);
  arg.kind_ = Kind::Long;
  arg.integer_ = value;
  return arg;
}

platform::ForeignValue cDLLArg::Value(const std::string& source) const {
  platform::ForeignValue v;
  switch (kind_) {
    case Kind::Int32:
      // The constructor leaves integer_ at 0 for a number out of range; without this check
      // 3000000000 would be passed as 0.
      if (!fits_) throw corvane::Error(6, "Overflow", source);
      v.type = platform::CType::Int32;
      v.i32 = int32_t(integer_);
      break;
    case Kind::Long:
      v.type = platform::CType::Long;
      v.l = integer_;
      break;
    case Kind::Pointer:
      v.type = platform::CType::Pointer;
      v.p = pointer_;
      break;
    case Kind::Float:
      v.type = platform::CType::Float;
      v.f = float(real_);
      break;
    case Kind::Double:
      v.type = platform::CType::Double;
      v.d = real_;
      break;
    case Kind::Text:
      v.type = platform::CType::Pointer;
      v.p = const_cast<char*>(text_.c_str());
      break;
    // Only one level is unwrapped: {{1, 2}} passes 1 and 2, but {1, {2}} and {{{1}}} end here.
    case Kind::List:
      throw corvane::Error(13, "Type mismatch", source);
  }
  return v;
}

std::vector<platform::ForeignValue> cDLLArg::Values(const cDLLArgs& args, bool unwrapSingleList,
                                                    const std::string& source) {
  std::vector<platform::ForeignValue> values;
  Values(args, unwrapSingleList, source, values);
  return values;
}

void cDLLArg::Values(const cDLLArgs& args, bool unwrapSingleList, const std::string& source,
                     std::vector<platform::ForeignValue>& values) {
  // Binds to the caller's list without copying; text pointers taken from a copy would dangle after
  // the return.
  const cDLLArgs& list =
      unwrapSingleList && args.size() == 1 && args[0].kind_ == Kind::List ? args[0].list_ : args;
  // Every value is converted before anything is called.
  values.clear();
  values.reserve(list.size());
  for (const cDLLArg& arg : list) values.push_back(arg.Value(source));
}

}  // namespace corvane
