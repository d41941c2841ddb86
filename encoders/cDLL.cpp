#include "encoders/cDLL.h"

#include "corvane/Error.h"

namespace corvane {

cDLL::~cDLL() {
  UnloadDLL();
}

void cDLL::UnloadDLL() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  for (HMODULE module : earlier_) FreeLibrary(module);
  earlier_.clear();
}

bool cDLL::LoadDLL(const std::string& FileName) {
  isCDECL_ = false;
  // Addresses taken from an earlier library stay valid until the object lets go of all.
  if (module_) earlier_.push_back(module_);
  module_ = LoadLibraryA(FileName.c_str());
  return module_ != nullptr;
}

int32_t cDLL::CallFunc(const std::string& FunctionName, const cDLLArgs& Arguments) {
  return Call(FunctionName, Arguments, platform::CType::Int32).i32;
}

void* cDLL::CallFuncPtr(const std::string& FunctionName, const cDLLArgs& Arguments) {
  return Call(FunctionName, Arguments, platform::CType::Pointer).p;
}

platform::ForeignValue cDLL::Call(const std::string& FunctionName, const cDLLArgs& Arguments,
                                  platform::CType result) {
  // Looked up on every call: the library may have been replaced in between.
  FARPROC function = module_ ? GetProcAddress(module_, FunctionName.c_str()) : nullptr;
  if (!function) throw corvane::Error(1, "Export missing!", "cDLL");
  std::vector<platform::ForeignValue> values = cDLLArg::Values(Arguments, true, "cDLL");
  platform::ForeignValue out;
  if (!platform::CallForeign(function, values.data(), values.size(), result, &out))
    throw corvane::Error(5, "Invalid procedure call", "cDLL");
  return out;
}

}  // namespace corvane
