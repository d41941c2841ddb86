#include "platform/dll/DynamicLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/devices/AspiHostServices.h"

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
      // Ours, built and installed beside libcorvane.
      {"wnaspi32.dll", {"$ORIGIN/libwnaspi32.so"}},
  };
  return table;
}

constexpr char kOrigin[] = "$ORIGIN/";

thread_local std::string loadFailure;

// The folder of the file that holds this code: libcorvane, or a program linking it in.
std::string OwnFolder() {
  Dl_info info{};
  std::filesystem::path file;
  std::error_code error;
  if (dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) && info.dli_fname &&
      std::strchr(info.dli_fname, '/'))
    file = info.dli_fname;
  else
    file = std::filesystem::read_symlink("/proc/self/exe", error);
  return file.parent_path().string();
}

// A library of ours is looked for beside libcorvane first, then where the loader looks.
void* Open(const std::string& file) {
  if (file.rfind(kOrigin, 0) != 0) return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string name = file.substr(sizeof kOrigin - 1);
  if (void* object = dlopen((OwnFolder() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL))
    return object;
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// What a system library needs from libcorvane once it is loaded.
struct LoadHook {
  const char* name;
  void (*run)(HMODULE module);
};
constexpr LoadHook kLoadHooks[] = {
    {"wnaspi32.dll",
     [](HMODULE module) {
       platform::LendAspiHostLink(GetProcAddress(module, "SendASPI32Command"));
     }},
};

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

std::string LoadFailureText() {
  return loadFailure;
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
    void* object = Open(file);
    if (!object) {
      const char* why = dlerror();
      loadFailure = why ? why : file + ": cannot be loaded";
      FreeLibrary(module);
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    module->objects.push_back(object);
  }
  if (!std::strchr(fileName, '/'))
    for (const LoadHook& hook : kLoadHooks)
      if (Key(fileName) == hook.name) hook.run(module);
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
