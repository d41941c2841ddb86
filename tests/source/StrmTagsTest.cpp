/*
 * Checks that the tag list keeps its items in the order they were added and numbers them from one.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "source/StrmTags.h"

namespace corvane {

TEST(StrmTags, KeepsItemsInInsertionOrderCountingFromOne) {
  StrmTags tags;
  EXPECT_EQ(tags.TagCount(), 0);
  EXPECT_THROW(tags.TagItem(1), std::out_of_range);
  tags.Add("TITLE", "Ein Lied");
  tags.Add("ARTIST", "Niemand");
  // A repeated name is added as a further item and does not replace the first.
  tags.Add("TITLE", "Zweiter");
  ASSERT_EQ(tags.TagCount(), 3);
  EXPECT_EQ(tags.TagItem(1).TagName(), "TITLE");
  EXPECT_EQ(tags.TagItem(2).TagValue(), "Niemand");
  EXPECT_EQ(tags.TagItem(3).TagValue(), "Zweiter");
  // Zero and count + 1 are the nearest numbers outside the range.
  EXPECT_THROW(tags.TagItem(0), std::out_of_range);
  EXPECT_THROW(tags.TagItem(4), std::out_of_range);
  std::vector<std::string> seen;
  for (const StrmTag& t : tags) seen.push_back(t.TagName() + "=" + t.TagValue());
  EXPECT_EQ(seen, (std::vector<std::string>{"TITLE=Ein Lied", "ARTIST=Niemand", "TITLE=Zweiter"}));
}

}  // namespace corvane
