// A codec or platform library loaded at run time by file name, whose exports are called by
// name with a list of arguments made at run time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "encoders/cDLLArg.h"
#include "platform/dll/DynamicLibrary.h"
#include "platform/dll/ForeignCallInterface.h"

namespace corvane {

class cDLL {
 public:
  cDLL() = default;
  ~cDLL();
  cDLL(const cDLL&) = delete;
  cDLL& operator=(const cDLL&) = delete;

  // The loaded library; null when none is loaded.
  HMODULE ModuleHandle() const { return module_; }
  // The calling convention of CallFunc. This platform has a single C convention, so both
  // settings call the same way; the setting is kept for the callers that choose it.
  bool IsCDECL() const { return isCDECL_; }
  void IsCDECL(bool value) { isCDECL_ = value; }

  // Releases the library, and any loaded before it.
  void UnloadDLL();
  // Loads a library by file name (see LoadLibraryA) and resets IsCDECL; true when loaded.
  // A library loaded before stays loaded until UnloadDLL; ModuleHandle names the new one
  // (null when it did not load).
  bool LoadDLL(const std::string& FileName);
  // Why the last LoadDLL failed ("lame_enc.dll cannot be loaded: libmp3lame.so.0: cannot
  // open shared object file: ..."); empty after one that succeeded.
  const std::string& LoadFailure() const { return loadFailure_; }

  // Calls the export FunctionName with Arguments in list order; a list holding just one
  // list passes that list's elements. Answers the function's int result. Throws
  // corvane::Error 1 "Export missing!" when the name is not exported, and the argument
  // errors of cDLLArg::Values; nothing is called then. A name is looked up, and a call
  // interface prepared for its argument types, once per loaded library.
  int32_t CallFunc(std::string_view FunctionName, const cDLLArgs& Arguments = {});
  // The same for a function that answers an address.
  void* CallFuncPtr(std::string_view FunctionName, const cDLLArgs& Arguments = {});

 private:
  // An export found in the current library, with the interfaces its calls were made with.
  struct Export {
    FARPROC function;
    std::vector<std::unique_ptr<platform::ForeignCallInterface>> interfaces;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  platform::ForeignValue Call(std::string_view FunctionName, const cDLLArgs& Arguments,
                              platform::CType result);
  Export& Find(std::string_view FunctionName);

  HMODULE module_ = nullptr;
  bool isCDECL_ = false;
  std::string loadFailure_;
  std::vector<HMODULE> earlier_;
  std::unordered_map<std::string, Export, NameHash, std::equal_to<>> exports_;
  std::vector<platform::ForeignValue> values_;  // the arguments of the call under way
};

}  // namespace corvane
