/*
 * Loads libraries at run time and calls their exports by name. A call finds the export, converts
 * the arguments into values_, picks or prepares an interface matching their types, and calls
 * through it. Exports and their interfaces are cached until the next LoadDLL or UnloadDLL. Calls
 * on one object share values_ and the cache, so they must not overlap.
 */
#include "encoders/cDLL.h"

#include <utility>

#include "corvane/Error.h"

namespace corvane {

cDLL::~cDLL() {
  UnloadDLL();
}

// After a failed load module_ is null while earlier_ may still hold libraries, so the two are
// released separately.
void cDLL::UnloadDLL() {
  exports_.clear();
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  for (HMODULE module : earlier_) FreeLibrary(module);
  earlier_.clear();
}

bool cDLL::LoadDLL(const std::string& FileName) {
  isCDECL_ = false;
  // Names are looked up in the library loaded last: what was found before is forgotten.
  exports_.clear();
  // Addresses taken from an earlier library stay valid until the object lets go of all.
  if (module_) earlier_.push_back(module_);
  module_ = LoadLibraryA(FileName.c_str());
  loadFailure_.clear();
  if (!module_)
    loadFailure_.append(FileName).append(" cannot be loaded: ").append(platform::LoadFailureText());
  return module_ != nullptr;
}

int32_t cDLL::CallFunc(std::string_view FunctionName, const cDLLArgs& Arguments) {
  return Call(FunctionName, Arguments, platform::CType::Int32).i32;
}

void* cDLL::CallFuncPtr(std::string_view FunctionName, const cDLLArgs& Arguments) {
  return Call(FunctionName, Arguments, platform::CType::Pointer).p;
}

cDLL::Export& cDLL::Find(std::string_view FunctionName) {
  if (auto it = exports_.find(FunctionName); it != exports_.end()) return it->second;
  const std::string name(FunctionName);
  // With no library loaded the result is null too and ends in the same error 1. Failures are not
  // cached, so a later call looks the name up again.
  FARPROC function = module_ ? GetProcAddress(module_, name.c_str()) : nullptr;
  if (!function) throw corvane::Error(1, "Export missing!", "cDLL");
  return exports_.emplace(name, Export{function, {}}).first->second;
}

platform::ForeignValue cDLL::Call(std::string_view FunctionName, const cDLLArgs& Arguments,
                                  platform::CType result) {
  static const std::string kSource = "cDLL";
  Export& e = Find(FunctionName);
  std::vector<platform::ForeignValue>& values = values_;
  cDLLArg::Values(Arguments, true, kSource, values);
  const platform::ForeignCallInterface* call = nullptr;
  // An export called with (int, pointer) and later with (int, double) gets two interfaces;
  // repeating the first call reuses the first. The result type counts too, so CallFunc and
  // CallFuncPtr do not share one.
  for (const auto& i : e.interfaces)
    if (i->Fits(values.data(), values.size(), result)) call = i.get();
  if (!call) {
    std::vector<platform::CType> types;
    types.reserve(values.size());
    for (const platform::ForeignValue& v : values) types.push_back(v.type);
    e.interfaces.push_back(
        std::make_unique<platform::ForeignCallInterface>(std::move(types), result));
    call = e.interfaces.back().get();
  }
  platform::ForeignValue out;
  if (!call->Call(e.function, values.data(), values.size(), &out))
    throw corvane::Error(5, "Invalid procedure call", "cDLL");
  return out;
}

}  // namespace corvane
