/*
 * Keeps one failure record per thread, which holds the first error until ClearFileFailure empties
 * it.
 */
#include "platform/FileFailure.h"

#include <system_error>

namespace corvane {

namespace platform {

namespace {

// An error of 0 marks the record as empty, whatever the strings hold.
struct Noted {
  int error = 0;
  std::string path;
  std::string reason;
};

thread_local Noted noted;

}  // namespace

void ClearFileFailure() {
  noted.error = 0;
  noted.path.clear();
  noted.reason.clear();
}

void NoteFileFailure(int error, const std::string& path, const std::string& reason) {
  if (noted.error != 0 || error == 0) return;
  noted.error = error;
  noted.path = path;
  noted.reason = reason;
}

std::string FileFailureText() {
  if (noted.error == 0) return {};
  std::string reason =
      noted.reason.empty() ? std::generic_category().message(noted.error) : noted.reason;
  // Without a path the reason stands alone, with no trailing colon.
  return noted.path.empty() ? reason : reason + ": " + noted.path;
}

}  // namespace platform

}  // namespace corvane
