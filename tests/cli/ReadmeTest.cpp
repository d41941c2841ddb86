// The README lists the options the tool has: its option section is what the tool's help
// prints from the option table.
#include <gtest/gtest.h>

#include "fixtures/TestUtil.h"

namespace corvane {

TEST(Readme, ListsEveryOptionAsTheToolsHelpShowsIt) {
  testutil::RunResult r =
      testutil::Run(testutil::Quote(std::string(CORVANE_SOURCE_DIR) + "/scripts/readme-options") +
                    " --check " + testutil::Quote(testutil::Cli()));
  EXPECT_EQ(r.status, 0) << r.error;
}

}  // namespace corvane
