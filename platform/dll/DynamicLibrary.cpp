#include "platform/dll/DynamicLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace corvane {

struct LoadedModule {
  std::vector<void*> objects;
};

namespace {

std::mutex tableMutex;

// System library names and the Linux libraries behind them. Vorbis keeps its encoder
// set-up in a library of its own; both are searched as one module.
std::map<std::string, std::vector<std::string>>& Table() {
  static std::map<std::string, std::vector<std::string>> table = {
      {"lame_enc.dll", {"libmp3lame.so.0"}},
      {"ogg.dll", {"libogg.so.0"}},
      {"vorbis.dll", {"libvorbis.so.0", "libvorbisenc.so.2"}},
  };
  return table;
}

// Library names are compared as the original platform does: letter case aside, with the
// ".dll" it assumes for a name without extension.
std::string Key(const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

}  // namespace

namespace platform {

std::vector<std::string> LibraryFiles(const std::string& name) {
  std::lock_guard lock(tableMutex);
  auto it = Table().find(Key(name));
  return it == Table().end() ? std::vector<std::string>{} : it->second;
}

void SetLibraryFiles(const std::string& name, std::vector<std::string> files) {
  std::lock_guard lock(tableMutex);
  Table()[Key(name)] = std::move(files);
}

}  // namespace platform

HMODULE LoadLibraryA(const char* fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A path names a file, never a system library.
  std::vector<std::string> files;
  if (!std::strchr(fileName, '/')) files = platform::LibraryFiles(fileName);
  if (files.empty()) files.push_back(fileName);

  auto module = new LoadedModule;
  for (const std::string& file : files) {
    void* object = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!object) {
      FreeLibrary(module);
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    module->objects.push_back(object);
  }
  return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  for (void* object : module->objects)
    if (void* address = dlsym(object, procName)) return address;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  bool ok = true;
  for (auto it = module->objects.rbegin(); it != module->objects.rend(); ++it)
    ok = dlclose(*it) == 0 && ok;
  delete module;
  return ok ? 1 : 0;
}

}  // namespace corvane
