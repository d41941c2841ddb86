// The drive control transport's own caller of a platform library's exports: one library,
// cdecl calls of up to 16 arguments, and the last function's address kept between calls.
#pragma once

#include <cstdint>
#include <string>

#include "encoders/cDLLArg.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

class clsCDECL {
 public:
  clsCDECL() = default;
  ~clsCDECL();
  clsCDECL(const clsCDECL&) = delete;
  clsCDECL& operator=(const clsCDECL&) = delete;

  // Error numbers, raised with the source "clsCDECL".
  static constexpr int32_t ERR_DLL_NOT_LOADED = int32_t(0x80040000u);
  static constexpr int32_t ERR_FUNCTION_NOT_FOUND = int32_t(0x80040001u);
  static constexpr int32_t ERR_TOO_MANY_PARAMETERS = int32_t(0x80040002u);
  static constexpr size_t kMaxArguments = 16;

  // Loads a library by file name, replacing one loaded before; true when loaded. The next
  // call then looks its function up afresh.
  bool LoadDLL(const std::string& FileName);
  // Releases the library; false when none was loaded.
  bool UnloadDLL();
  // Whether the loaded library exports Name; false without a library. Calls nothing.
  bool IsExported(const std::string& Name) const;
  // Calls Name with 0 to 16 arguments in list order and answers its int result. Throws
  // corvane::Error: not loaded, name not exported, too many arguments (tested after the
  // name was found), or an argument cDLLArg::Values refuses; nothing is called then.
  int32_t CallFunc(const std::string& Name, const cDLLArgs& Arguments = {});

 private:
  HMODULE module_ = nullptr;
  std::string lastName_;
  FARPROC lastAddress_ = nullptr;
};

}  // namespace corvane
