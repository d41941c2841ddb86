/*
 * Attaches cue sheets as drive letters for the lifetime of the object and detaches them in its
 * destructor.
 */
#include "cli/AttachedImages.h"

#include "corvane/DiscImage.h"

namespace corvane {

namespace cli {

AttachedImages::AttachedImages(const std::vector<std::string>& cuePaths) {
  try {
    for (const std::string& cue : cuePaths) letters_.push_back(corvane::AttachDiscImage(cue));
  } catch (...) {
    // A constructor that throws gets no destructor call, so the letters attached so far are
    // released here.
    for (char letter : letters_) corvane::DetachDiscImage(letter);
    throw;
  }
}

AttachedImages::~AttachedImages() {
  for (char letter : letters_) {
    try {
      corvane::DetachDiscImage(letter);
    } catch (const corvane::Error&) {
      // Already gone: nothing left to release.
    }
  }
}

}  // namespace cli

}  // namespace corvane
