#include "platform/FileFailure.h"

#include <system_error>

namespace corvane {

namespace platform {

namespace {

struct Noted {
  int error = 0;
  std::string path;
};

thread_local Noted noted;

}  // namespace

void ClearFileFailure() {
  noted.error = 0;
  noted.path.clear();
}

void NoteFileFailure(int error, const std::string& path) {
  if (noted.error != 0 || error == 0) return;
  noted.error = error;
  noted.path = path;
}

std::string FileFailureText() {
  if (noted.error == 0) return {};
  std::string reason = std::generic_category().message(noted.error);
  return noted.path.empty() ? reason : reason + ": " + noted.path;
}

}  // namespace platform

}  // namespace corvane
