/*
 * Loads the FFmpeg libraries once per process and looks up each listed function into a table
 * indexed by Function. Available, LoadError and Address all go through Load, so whichever runs
 * first does the loading and the others see the same outcome. Either the table is full and the
 * error empty, or the table is all null and the error says why.
 */
#include "platform/ffmpeg/FFmpeg.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvane {

namespace platform::ffmpeg {

namespace {

// Two steps, so that a version macro is expanded before it is quoted: a major version of 58 gives
// "58", where # alone would give the macro's name.
#define CORVANE_STR2(x) #x
#define CORVANE_STR(x) CORVANE_STR2(x)

// The libraries of the FFmpeg the library was built against, by their sonames.
constexpr const char* kLibraries[] = {
    "libavutil.so." CORVANE_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." CORVANE_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." CORVANE_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." CORVANE_STR(LIBAVFORMAT_VERSION_MAJOR),
};

// Made from the same list as the Function enum, so an enumerator's value is also the index of its
// name and address.
constexpr const char* kNames[] = {
#define CORVANE_FFMPEG_NAME(name) #name,
    CORVANE_FFMPEG_FUNCTIONS(CORVANE_FFMPEG_NAME)
#undef CORVANE_FFMPEG_NAME
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

struct Loaded {
  std::array<void*, kCount> addresses{};
  std::string error;
};

const Loaded& Load() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handles[std::size(kLibraries)] = {};
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
      // Kept loaded for the life of the process: streams and writers may outlive anything
      // that could unload them.
      handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
      if (!handles[i]) {
        const char* why = dlerror();
        loaded.error = why ? why : kLibraries[i];
        return;
      }
    }
    for (size_t f = 0; f < kCount; ++f) {
      for (void* handle : handles)
        if ((loaded.addresses[f] = dlsym(handle, kNames[f]))) break;
      if (!loaded.addresses[f]) {
        loaded.error = std::string("FFmpeg has no ") + kNames[f];
        // Drops the addresses already found, so Address aborts for every function, not just the
        // absent one.
        loaded.addresses = {};
        return;
      }
    }
  });
  return loaded;
}

}  // namespace

bool Available() { return Load().error.empty(); }

std::string LoadError() { return Load().error; }

void* Address(Function function) {
  const Loaded& loaded = Load();
  void* address = loaded.addresses[size_t(function)];
  if (!address) {
    std::fprintf(stderr, "corvane: FFmpeg function %s called without FFmpeg: %s\n",
                 kNames[size_t(function)], loaded.error.c_str());
    std::abort();
  }
  return address;
}

}  // namespace platform::ffmpeg

}  // namespace corvane
