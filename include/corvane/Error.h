// corvane::Error: the failure a public member returns to the host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "corvane/Export.h"

namespace corvane {

// Thrown by a public member that cannot do what was asked. Carries the number and the
// text that the host shows, and where known the name of the part that raised it; what()
// returns the text.
class CORVANE_API Error : public std::runtime_error {
 public:
  Error(int32_t number, const std::string& text, const std::string& source = {})
      : std::runtime_error(text), number_(number), source_(source) {}
  ~Error() override;

  int32_t Number() const noexcept { return number_; }
  std::string Text() const { return what(); }
  // The raising part ("clsCDECL" ...); empty when none was named.
  const std::string& Source() const noexcept { return source_; }

 private:
  int32_t number_;
  std::string source_;
};

}  // namespace corvane
