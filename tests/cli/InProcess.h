// The tool's commands run inside the test's own process, where the test can set the faults
// of the drives it attached: what they print to standard output and standard error is
// caught in files and handed back.
#pragma once

#include <string>
#include <vector>

#include "fixtures/TestUtil.h"

namespace corvane {

namespace testutil {

RunResult ToolInProcess(const std::vector<std::string>& words);

}  // namespace testutil

}  // namespace corvane
