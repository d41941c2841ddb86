// corvane::Error: the failure a public member returns to the host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane {

// Thrown by a public member that cannot do what was asked. Carries the number and the
// text that the host shows; what() returns the text.
class Error : public std::runtime_error {
 public:
  Error(int32_t number, const std::string& text) : std::runtime_error(text), number_(number) {}

  int32_t Number() const noexcept { return number_; }
  std::string Text() const { return what(); }

 private:
  int32_t number_;
};

}  // namespace corvane
