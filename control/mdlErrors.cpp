/*
 * Sorts failures by whether they carry a source, and renumbers those that do for the host.
 */
#include "control/mdlErrors.h"

#include <exception>

#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace mdlErrors {

bool IsInner(const Error& e) {
  return !e.Source().empty();
}

std::string WithReason(const std::string& text, const std::string& reason) {
  if (reason.empty()) return text;
  return text.empty() ? reason : text + ": " + reason;
}

Error Public(const Error& e, int32_t number, const std::string& text) {
  if (!IsInner(e)) return e;
  return Error(number, WithReason(text, e.Text()));
}

Error Current(int32_t number, const std::string& text) {
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type; with none
    // in flight, this ends the process.
    throw;
  } catch (const Error& e) {
    return Public(e, number, text);
  } catch (const std::exception& e) {
    return Error(ERR_UNEXPECTED, e.what());
  } catch (...) {
    return Error(ERR_UNEXPECTED, "An unexpected failure that is no exception and has no text");
  }
}

}  // namespace mdlErrors

}  // namespace corvane
