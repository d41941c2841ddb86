#include <gtest/gtest.h>

#include <vector>

#include "platform/Random.h"

namespace corvane {

TEST(RandomBytes, FillsEveryByteAfreshEachTime) {
  for (size_t size : {size_t(1), size_t(16), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    // A byte left unfilled keeps its guard value; across eight draws every byte must move.
    std::vector<std::vector<unsigned char>> draws(8, std::vector<unsigned char>(size, 0xA5));
    for (auto& draw : draws) ASSERT_TRUE(platform::RandomBytes(draw.data(), size));
    for (size_t i = 0; i < size; ++i) {
      bool moved = false;
      for (const auto& draw : draws) moved = moved || draw[i] != 0xA5;
      ASSERT_TRUE(moved) << "byte " << i;
    }
    if (size >= 16) {
      EXPECT_NE(draws[0], draws[1]);
    }
  }
  EXPECT_TRUE(platform::RandomBytes(nullptr, 0));
}

}  // namespace corvane
