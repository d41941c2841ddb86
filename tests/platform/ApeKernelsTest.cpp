/*
 * Checks vector dot-product kernels, alone and combined with a coefficient update, and a CRC-32
 * against plain loops that compute the same values. The kernel tests run once for each set
 * AvailableNNKernels returns; Patterns supplies the inputs, and ReferenceDot and ReferenceAdapt
 * give the expected results. Sums wrap modulo 2^32 and coefficients modulo 2^16, so a kernel that
 * saturates fails. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/mac/ApeCrc32.h"
#include "platform/mac/ApeNNKernels.h"

namespace corvane {

namespace {

using platform::mac::AvailableNNKernels;
using platform::mac::kNNLane;
using platform::mac::NNKernels;

// The decoder's arithmetic written out plainly, as the judge of every kernel set.
uint32_t ReferenceDot(const std::vector<int16_t>& c, const std::vector<int16_t>& d, int n) {
  // Adding in unsigned 64-bit arithmetic keeps the wrap defined, and the cut to 32 bits gives the
  // sum modulo 2^32. A signed 32-bit sum would already overflow at the second product of 2^30.
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint64_t(int64_t(c[i]) * int64_t(d[i]));
  return uint32_t(sum);
}

std::vector<int16_t> ReferenceAdapt(std::vector<int16_t> c, const std::vector<int16_t>& a, int n,
                                    int32_t sign) {
  // Just the sign of `sign` counts, not its size. The sum is formed in int and then cut to 16
  // bits, so 32767 + 1 becomes -32768 instead of staying at the limit.
  for (int i = 0; i < n; ++i)
    c[i] = int16_t(uint16_t(c[i] + (sign > 0 ? a[i] : sign < 0 ? -a[i] : 0)));
  return c;
}

// Extremes that wrap the sum and the coefficients, and ordinary values.
std::vector<std::vector<int16_t>> Patterns(int n, std::mt19937& random) {
  std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX), sign(0, 1);
  std::vector<std::vector<int16_t>> out(5, std::vector<int16_t>(size_t(n)));
  for (int i = 0; i < n; ++i) {
    out[0][size_t(i)] = INT16_MIN;
    out[1][size_t(i)] = INT16_MAX;
    out[2][size_t(i)] = sign(random) ? INT16_MIN : INT16_MAX;
    out[3][size_t(i)] = int16_t(any(random));
    // Dividing by 256 leaves small values, from -128 to 127, whose products stay far from the
    // 32-bit limit.
    out[4][size_t(i)] = int16_t(any(random) / 256);
  }
  return out;
}

class NNKernelsTest : public testing::TestWithParam<NNKernels> {};

TEST_P(NNKernelsTest, GiveTheDecodersValuesAtEveryLength) {
  const NNKernels k = GetParam();
  std::mt19937 random(7);
  for (int n : {16, 32, 48, 64, 96, 256, 1024, 1280, 1296}) {
    ASSERT_EQ(n % kNNLane, 0);
    auto patterns = Patterns(n, random);
    for (size_t x = 0; x < patterns.size(); ++x) {
      for (size_t y = 0; y < patterns.size(); ++y) {
        const std::string what = std::string(k.name) + " n=" + std::to_string(n) + " patterns " +
                                 std::to_string(x) + "," + std::to_string(y);
        // Away from the start of a buffer too: the history window moves one sample a time.
        std::vector<int16_t> c = patterns[x], d(patterns[y].size() + 1);
        std::copy(patterns[y].begin(), patterns[y].end(), d.begin() + 1);
        std::vector<int16_t> dShifted(d.begin() + 1, d.end());
        EXPECT_EQ(k.dot(c.data(), d.data() + 1, n), ReferenceDot(c, dShifted, n)) << what;
        // For a fixed x, the five values of y bring in each pattern once as the adapting input; x
        // = 3 and y = 4 take pattern 2.
        const std::vector<int16_t>& a = patterns[(x + y) % patterns.size()];
        for (int32_t sign : {1, -1, 0}) {
          // adaptThenDot changes the coefficients in place, so each sign starts from a fresh copy.
          // The expected dot uses the coefficients after the update, not before it.
          std::vector<int16_t> got = c, want = ReferenceAdapt(c, a, n, sign);
          EXPECT_EQ(k.adaptThenDot(got.data(), a.data(), d.data() + 1, n, sign),
                    ReferenceDot(want, dShifted, n))
              << what << " sign " << sign;
          EXPECT_EQ(got, want) << what << " sign " << sign;
        }
      }
    }
  }
}

TEST_P(NNKernelsTest, FullScaleProductsWrapTheSum) {
  const NNKernels k = GetParam();
  // Two products of 2^30 side by side overflow a 32-bit pair sum to 2^31.
  std::vector<int16_t> c(16, 0), d(16, 0);
  c[0] = c[1] = d[0] = d[1] = INT16_MIN;
  EXPECT_EQ(k.dot(c.data(), d.data(), 16), 0x80000000u) << k.name;
  std::vector<int16_t> low(1280, INT16_MIN), high(1280, INT16_MAX);
  // Each product is -32768 * 32767 = -1073709056. 1280 of them come to 0x02800000 modulo 2^32.
  EXPECT_EQ(k.dot(low.data(), high.data(), 1280),
            uint32_t(uint64_t(1280) * uint64_t(-1073709056LL)))
      << k.name;
}

// begin and end come from two calls, so AvailableNNKernels has to return the same container both
// times. The kernel's name becomes part of the test name, which gtest wants unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryKernelSet, NNKernelsTest,
                         testing::ValuesIn(AvailableNNKernels().begin(),
                                           AvailableNNKernels().end()),
                         [](const testing::TestParamInfo<NNKernels>& info) {
                           return std::string(info.param.name);
                         });

TEST(ApeCrc32, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(platform::mac::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  // With no bytes, the all-ones start value is inverted straight back to 0.
  EXPECT_EQ(platform::mac::Crc32(nullptr, 0), 0u);
  std::vector<uint8_t> zeros(32, 0);
  EXPECT_EQ(platform::mac::Crc32(zeros.data(), zeros.size()), 0x190A55ADu);
}

TEST(ApeCrc32, EveryLengthAndSplitMatchesTheBitwiseCrc) {
  std::mt19937 random(3);
  std::vector<uint8_t> data(300);
  for (uint8_t& b : data) b = uint8_t(random());
  auto bitwise = [](const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
      // applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  // Starts 0 to 8 cover each offset within an eight-byte word.
  for (size_t start = 0; start < 9; ++start)
    for (size_t n = 0; start + n <= data.size(); ++n) {
      const uint8_t* p = data.data() + start;
      ASSERT_EQ(platform::mac::Crc32(p, n), bitwise(p, n)) << start << "+" << n;
      const size_t half = n / 3;
      // The finished CRC of the first part goes in as the third argument to continue from. With n
      // = 10 the parts are 3 and 7 bytes; below n = 3 the first part is empty and the second
      // continues from 0.
      ASSERT_EQ(platform::mac::Crc32(p + half, n - half, platform::mac::Crc32(p, half)),
                bitwise(p, n))
          << start << "+" << n << " split at " << half;
    }
}

}  // namespace

}  // namespace corvane
