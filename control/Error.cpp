#include "corvane/Error.h"

namespace corvane {

// Out of line, so that the class's type information lives in the library once and a host
// catches what the library throws.
Error::~Error() = default;

}  // namespace corvane
