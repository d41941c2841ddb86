// The disc images named with --image, attached as drives while a command runs.
#pragma once

#include <string>
#include <vector>

namespace corvane {

namespace cli {

class AttachedImages {
 public:
  // Attaches each sheet at the next free letter, in order; a bad one throws corvane::Error
  // (those attached before it are detached again).
  explicit AttachedImages(const std::vector<std::string>& cuePaths);
  ~AttachedImages();
  AttachedImages(const AttachedImages&) = delete;
  AttachedImages& operator=(const AttachedImages&) = delete;

  const std::vector<char>& Letters() const { return letters_; }

 private:
  std::vector<char> letters_;
};

}  // namespace cli

}  // namespace corvane
