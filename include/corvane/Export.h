// Marks what the shared library exports. Everything else in it is hidden, so that no
// internal name can clash with another library a host links.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

// For the insides of an exported class (its Impl), which would otherwise be exported with it.
#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_LOCAL __attribute__((visibility("hidden")))
#else
#define CORVANE_LOCAL
#endif
