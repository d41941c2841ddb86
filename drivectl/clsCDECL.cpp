/*
 * Holds one loaded library and calls its exports by name, looking an address up again only when
 * the name changes or the library is replaced.
 */
#include "drivectl/clsCDECL.h"

#include "corvane/Error.h"

namespace corvane {

namespace {
const char kSource[] = "clsCDECL";
}

clsCDECL::~clsCDECL() {
  UnloadDLL();
}

bool clsCDECL::LoadDLL(const std::string& FileName) {
  HMODULE module = LoadLibraryA(FileName.c_str());
  if (!module) return false;
  // The old library goes only after the new one has loaded, so a failed load leaves it usable.
  UnloadDLL();
  module_ = module;
  return true;
}

bool clsCDECL::UnloadDLL() {
  // The kept address points into the library and must not outlive it.
  lastName_.clear();
  lastAddress_ = nullptr;
  if (!module_) return false;
  bool ok = FreeLibrary(module_) != 0;
  module_ = nullptr;
  return ok;
}

bool clsCDECL::IsExported(const std::string& Name) const {
  return module_ && GetProcAddress(module_, Name.c_str());
}

int32_t clsCDECL::CallFunc(const std::string& Name, const cDLLArgs& Arguments) {
  if (!module_) throw corvane::Error(ERR_DLL_NOT_LOADED, "DLL not loaded", kSource);
  // Names are compared exactly; a load forgets the last address.
  if (!lastAddress_ || Name != lastName_) {
    lastAddress_ = GetProcAddress(module_, Name.c_str());
    // After a failed lookup the name is cleared along with the address, so the next call looks
    // again.
    lastName_ = lastAddress_ ? Name : std::string();
    if (!lastAddress_)
      throw corvane::Error(ERR_FUNCTION_NOT_FOUND, "Failed to locate function: " + Name, kSource);
  }
  if (Arguments.size() > kMaxArguments)
    throw corvane::Error(ERR_TOO_MANY_PARAMETERS, "Too many parameters", kSource);
  std::vector<platform::ForeignValue> values = cDLLArg::Values(Arguments, false, kSource);
  platform::ForeignValue out;
  if (!platform::CallForeign(lastAddress_, values.data(), values.size(), platform::CType::Int32,
                             &out))
    throw corvane::Error(5, "Invalid procedure call", kSource);
  return out.i32;
}

}  // namespace corvane
