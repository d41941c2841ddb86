/*
 * Calls the exports of a small probe library through cDLL and compares what comes back. The
 * fixture loads the library named by CORVANE_CALLPROBE into a new cDLL for each of its tests, and
 * a call counter read from the library shows whether a call reached it. Refusals are caught as
 * corvane::Error and judged by number and text. The tests of loading and unloading make their own
 * cDLL, since they replace its library or use it before the first load.
 */
#include <gtest/gtest.h>

#include <functional>

#include "corvane/Error.h"
#include "encoders/cDLL.h"
#include "fixtures/ErrorCapture.h"

namespace corvane {

using testutil::Raised;

namespace {

struct Probe : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dll.LoadDLL(CORVANE_CALLPROBE));
    // Set after the load, not before: LoadDLL puts the convention back to false.
    dll.IsCDECL(true);
  }
  // Reading the counter must not count as a call itself, or the "before + 1" checks would be off
  // by one.
  int32_t Calls() { return dll.CallFunc("cp_calls"); }
  cDLL dll;
};

}  // namespace

TEST_F(Probe, ArgumentsArriveAsThePrototypeTakesThem) {
  struct Row {
    const char* function;
    cDLLArgs args;
    int32_t result;
  };
  // The results give each argument its own weight, so swapped or cut arguments show. cp_mix3 is a
  // - 2b + 3c: 1, 2, 3 gives 1 - 4 + 9 = 6. cp_sum16 multiplies each value by its position, the
  // sum of the squares 1 to 16. cp_text is length times 1000 plus the first character.
  const Row rows[] = {
      {"cp_none", {}, 42},
      {"cp_mix3", {1, 2, 3}, 6},
      {"cp_mix3", {-5, int16_t(7), uint8_t(100)}, -5 - 14 + 300},
      {"cp_mix3", {cDLLArg(cDLLArgs{1, 2, 3})}, 6},  // one list: its elements are the arguments
      {"cp_sum16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1496},
      {"cp_float", {0.25f, 7, -1.5f}, 250 + 7 - 15},
      {"cp_double", {1.25}, 125},
      {"cp_text", {std::string("hello")}, 5 * 1000 + 'h'},
      {"cp_text", {"ok"}, 2 * 1000 + 'o'},
      {"cp_mix3", {INT32_MIN, 0, 0}, INT32_MIN},
  };
  for (const Row& r : rows) {
    int32_t before = Calls();
    EXPECT_EQ(dll.CallFunc(r.function, r.args), r.result) << r.function;
    EXPECT_EQ(Calls(), before + 1) << r.function;
  }
}

TEST_F(Probe, AddressesLongsAndFloatsTogether) {
  int out[4] = {};
  // 0x500000007 is wider than 32 bits: its upper half must arrive as 5 and its lower half as 7.
  // 0.4f comes back as 400, times 1000.
  EXPECT_EQ(dll.CallFunc("cp_setup", {out, cDLLArg::Long(2), cDLLArg::Long(0x500000007L), 0.4f}),
            -7);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[3], 400);

  // A stack address lies far above 4 GiB: the whole pointer must arrive, and come back.
  int filled[3] = {};
  ASSERT_GT(reinterpret_cast<uintptr_t>(filled), uintptr_t(UINT32_MAX));
  EXPECT_EQ(dll.CallFunc("cp_fill", {filled, 3, 40}), 3);
  EXPECT_EQ(filled[0] + filled[1] + filled[2], 40 + 41 + 42);
  EXPECT_EQ(dll.CallFuncPtr("cp_echo", {filled}), static_cast<void*>(filled));
  EXPECT_EQ(dll.CallFuncPtr("cp_echo", {nullptr}), nullptr);
}

TEST_F(Probe, RefusedCallsCallNothing) {
  struct Row {
    const char* function;
    cDLLArgs args;
    int32_t number;
    const char* text;
  };
  // A plain number must fit a signed 32-bit integer: 0x80000000 is one more than INT32_MAX. A list
  // is unpacked only when it is the sole argument, and only one level deep, so a list beside other
  // arguments or inside another list is a type mismatch.
  const Row rows[] = {
      {"cp_missing", {}, 1, "Export missing!"},
      {"cp_mix3", {1, int64_t(1) << 33, 3}, 6, "Overflow"},
      {"cp_mix3", {1, 2, 0x80000000u}, 6, "Overflow"},
      {"cp_mix3", {1, cDLLArg(cDLLArgs{2}), 3}, 13, "Type mismatch"},
      {"cp_mix3", {cDLLArg(cDLLArgs{1, cDLLArg(cDLLArgs{2}), 3})}, 13, "Type mismatch"},
  };
  for (const Row& r : rows) {
    int32_t before = Calls();
    corvane::Error e = Raised([&] { dll.CallFunc(r.function, r.args); });
    EXPECT_EQ(e.Number(), r.number) << r.text;
    EXPECT_EQ(e.Text(), r.text);
    EXPECT_EQ(Calls(), before) << r.text;
  }
}

TEST(cDLL, LoadingResetsTheConventionAndAMissingFileLoadsNothing) {
  cDLL dll;
  EXPECT_FALSE(dll.IsCDECL());
  EXPECT_EQ(dll.ModuleHandle(), nullptr);
  EXPECT_EQ(Raised([&] { dll.CallFunc("cp_none"); }).Number(), 1);

  ASSERT_TRUE(dll.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_NE(dll.ModuleHandle(), nullptr);
  dll.IsCDECL(true);
  // A failed load still drops the library loaded before it.
  EXPECT_FALSE(dll.LoadDLL("/nonexistent/libnothing.so"));
  EXPECT_FALSE(dll.IsCDECL());
  EXPECT_EQ(dll.ModuleHandle(), nullptr);

  ASSERT_TRUE(dll.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_EQ(dll.CallFunc("cp_none"), 42);
  dll.UnloadDLL();
  EXPECT_EQ(dll.ModuleHandle(), nullptr);
  EXPECT_EQ(Raised([&] { dll.CallFunc("cp_none"); }).Text(), "Export missing!");
}

TEST_F(Probe, AFunctionCalledWithOtherArgumentTypesGetsThemRight) {
  EXPECT_EQ(dll.CallFunc("cp_float", {0.25f, 7, -1.5f}), 250 + 7 - 15);
  EXPECT_EQ(dll.CallFunc("cp_text", {std::string("hello")}), 5 * 1000 + 'h');
  // The same names again, after their first calls, with other values and other types.
  EXPECT_EQ(dll.CallFunc("cp_float", {0.5f, -3, 2.0f}), 500 - 3 + 20);
  EXPECT_EQ(dll.CallFunc("cp_mix3", {1, 2, 3}), 6);
  EXPECT_EQ(dll.CallFunc("cp_mix3", {cDLLArg::Long(4), 2, 3}), 4 - 4 + 9);
  EXPECT_EQ(dll.CallFunc("cp_mix3", {1, 2, 3}), 6);
  EXPECT_EQ(dll.CallFuncPtr("cp_echo", {nullptr}), nullptr);
}

TEST(cDLL, ANameFoundBeforeIsLookedUpAgainInALibraryLoadedLater) {
  cDLL dll;
  ASSERT_TRUE(dll.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_EQ(dll.CallFunc("cp_none"), 42);
  // The C library has no such export: the earlier address must not be called.
  ASSERT_TRUE(dll.LoadDLL("libc.so.6"));
  EXPECT_EQ(Raised([&] { dll.CallFunc("cp_none"); }).Text(), "Export missing!");
  // The failed lookup must not stick to the name either: it works again once the probe is back.
  ASSERT_TRUE(dll.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_EQ(dll.CallFunc("cp_none"), 42);
}

}  // namespace corvane
