// Library loading: a library by its file name, its exports by name. The codec libraries the
// system names by their original file names ("lame_enc.dll", "ogg.dll", "vorbis.dll") are
// found as the Linux libraries that offer the same exports.
#pragma once

#include <string>
#include <vector>

#include "platform/devices/DeviceIo.h"

namespace corvane {

// An open library: one or more shared objects searched in order. Null when none.
using HMODULE = struct LoadedModule*;
// The address of an export.
using FARPROC = void*;

// Errors of GetLastError after a failed load or lookup.
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;

// Loads a library by file name: a system name from the table below, or any name the Linux
// loader takes (a path, or a soname searched in the usual places). Null on failure.
HMODULE LoadLibraryA(const char* fileName);
// The export's address, searched in every shared object of the module; null when absent.
FARPROC GetProcAddress(HMODULE module, const char* procName);
// Releases the module; nonzero on success, 0 for a null module.
BOOL FreeLibrary(HMODULE module);

namespace platform {

// The shared objects loaded for a system library name (compared without regard to letter
// case, ".dll" assumed when no extension is given); empty when the name is not one of them.
std::vector<std::string> LibraryFiles(const std::string& name);
// Replaces the files behind a system library name, for tests that hide a library from
// the loader. Affects later loads only.
void SetLibraryFiles(const std::string& name, std::vector<std::string> files);
// Why the last LoadLibraryA of this thread that failed could not load its library, in the
// loader's words ("libmp3lame.so.0: cannot open shared object file: No such file or
// directory").
std::string LoadFailureText();

}  // namespace platform

}  // namespace corvane
