// How a failure reaches a host: always under a number of corvane/ErrorNumbers.h. The parts
// inside the library raise failures with numbers of their own (a codec library's caller, an
// encoder's tag writer), which would collide with the control's; they carry the part's name
// as their source, and the control reports them under the number of what they broke, with
// their own text kept as the reason.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/Error.h"

namespace corvane {

namespace mdlErrors {

// Raised inside one of the library's parts, under that part's own numbering.
bool IsInner(const Error& e);
// `text`, then ": " and `reason` when there is one (the reason alone without a text).
std::string WithReason(const std::string& text, const std::string& reason);
// `e` as a host may see it: an inner failure becomes `number` and `text` with the part's text
// as the reason; any other stays as it is.
Error Public(const Error& e, int32_t number, const std::string& text);
// The exception in flight (only from inside a catch block) as a host may see it: a
// corvane::Error through Public, anything else ERR_UNEXPECTED with its text, or with a text
// saying it had none.
Error Current(int32_t number, const std::string& text);

}  // namespace mdlErrors

}  // namespace corvane
