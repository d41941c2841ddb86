// A call interface prepared once for one list of argument types and one result type, then
// used for any number of calls to functions of that prototype.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/dll/ForeignCall.h"

namespace corvane {

namespace platform {

class ForeignCallInterface {
 public:
  ForeignCallInterface(std::vector<CType> arguments, CType result);
  ~ForeignCallInterface();
  ForeignCallInterface(const ForeignCallInterface&) = delete;
  ForeignCallInterface& operator=(const ForeignCallInterface&) = delete;

  // False when the platform refused the prototype; such an interface calls nothing.
  bool Ready() const;
  // Whether `args` and `result` have exactly the types this interface was prepared for.
  bool Fits(const ForeignValue* args, size_t count, CType result) const;
  // Calls `function` with `args` (of the prepared types) and stores the result in `out`.
  // False when the interface is not ready or the arguments do not fit.
  bool Call(void* function, const ForeignValue* args, size_t count, ForeignValue* out) const;

 private:
  struct Prepared;
  std::vector<CType> arguments_;
  CType result_;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace platform

}  // namespace corvane
