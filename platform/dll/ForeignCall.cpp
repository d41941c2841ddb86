/*
 * Makes a one-off call by preparing a ForeignCallInterface from the types the arguments themselves
 * carry.
 */
#include "platform/dll/ForeignCall.h"

#include <vector>

#include "platform/dll/ForeignCallInterface.h"

namespace corvane {

namespace platform {

bool CallForeign(void* function, const ForeignValue* args, size_t count, CType result,
                 ForeignValue* out) {
  // Checked before the loop below reads the type of each argument.
  if (!function || (count && !args) || !out) return false;
  std::vector<CType> types(count);
  for (size_t i = 0; i < count; ++i) types[i] = args[i].type;
  ForeignCallInterface call(std::move(types), result);
  return call.Call(function, args, count, out);
}

}  // namespace platform

}  // namespace corvane
