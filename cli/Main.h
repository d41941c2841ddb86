// The tool from its command line to its exit status: the one place that turns failures
// into messages on standard error and exit statuses.
#pragma once

#include <string>
#include <vector>

namespace corvane {

namespace cli {

// Runs the command `words` (the arguments after the program's name) names; its exit status.
int Main(const std::vector<std::string>& words);

}  // namespace cli

}  // namespace corvane
