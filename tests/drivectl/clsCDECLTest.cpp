/*
 * Drives clsCDECL against a real probe library through its states: nothing loaded, loaded,
 * unloaded and loaded again. Failing calls run inside Raised, which hands back the error so that
 * its number, text and source can be compared, while a refusal to load or unload shows as false.
 * The values the probe's functions return tell whether a call arrived, and with which arguments in
 * which order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "corvane/Error.h"
#include "drivectl/clsCDECL.h"
#include "fixtures/ErrorCapture.h"

namespace corvane {

using testutil::Raised;

namespace {

cDLLArgs Count(int n) {
  cDLLArgs args;
  for (int i = 1; i <= n; ++i) args.push_back(i);
  return args;
}

}  // namespace

TEST(clsCDECL, RaisesItsErrorsAndCallsNothing) {
  clsCDECL caller;
  corvane::Error e = Raised([&] { caller.CallFunc("cp_none"); });
  EXPECT_EQ(uint32_t(e.Number()), 0x80040000u);
  EXPECT_EQ(e.Text(), "DLL not loaded");
  EXPECT_EQ(e.Source(), "clsCDECL");
  EXPECT_FALSE(caller.IsExported("cp_none"));

  ASSERT_TRUE(caller.LoadDLL(CORVANE_CALLPROBE));
  // Read before and after the failing calls: an unchanged value shows that none of them reached
  // the library.
  int32_t before = caller.CallFunc("cp_calls");
  struct Row {
    const char* function;
    int arguments;
    uint32_t number;
    const char* text;
  };
  // The name is looked up, case and all, before the arguments are counted: cp_nope with 17
  // arguments reports the missing function, not the surplus.
  for (const Row& r : {Row{"cp_nope", 0, 0x80040001u, "Failed to locate function: cp_nope"},
                       Row{"CP_NONE", 0, 0x80040001u, "Failed to locate function: CP_NONE"},
                       Row{"cp_sum16", 17, 0x80040002u, "Too many parameters"},
                       Row{"cp_nope", 17, 0x80040001u, "Failed to locate function: cp_nope"}}) {
    e = Raised([&] { caller.CallFunc(r.function, Count(r.arguments)); });
    EXPECT_EQ(uint32_t(e.Number()), r.number) << r.text;
    EXPECT_EQ(e.Text(), r.text);
    EXPECT_EQ(e.Source(), "clsCDECL");
  }
  EXPECT_EQ(caller.CallFunc("cp_calls"), before);
}

TEST(clsCDECL, CallsWithUpToSixteenArgumentsInOrder) {
  clsCDECL caller;
  ASSERT_TRUE(caller.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_TRUE(caller.IsExported("cp_sum16"));
  EXPECT_FALSE(caller.IsExported("cp_sum17"));
  EXPECT_EQ(caller.CallFunc("cp_none"), 42);
  // The value depends on the order: 1*1 + 2*2 and so on to 16*16 is 1496, while 16*1 + 15*2 down
  // to 1*16 is 816. A plain sum would give 136 both ways.
  EXPECT_EQ(caller.CallFunc("cp_sum16", Count(16)), 1496);
  cDLLArgs reversed = Count(16);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(caller.CallFunc("cp_sum16", reversed), 816);  // the same name again, other values
  EXPECT_EQ(caller.CallFunc("cp_mix3", {1, 2, 3}), 6);
  // No nested lists here: each argument is one value.
  EXPECT_EQ(Raised([&] { caller.CallFunc("cp_mix3", {cDLLArg(cDLLArgs{1, 2, 3})}); }).Number(), 13);
}

TEST(clsCDECL, ReleasesOnlyWhatItLoaded) {
  clsCDECL caller;
  EXPECT_FALSE(caller.UnloadDLL());
  EXPECT_FALSE(caller.LoadDLL("/nonexistent/libnothing.so"));
  ASSERT_TRUE(caller.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_EQ(caller.CallFunc("cp_none"), 42);
  EXPECT_TRUE(caller.UnloadDLL());
  EXPECT_FALSE(caller.UnloadDLL());
  EXPECT_EQ(uint32_t(Raised([&] { caller.CallFunc("cp_none"); }).Number()), 0x80040000u);
  // Loaded again, the name is looked up afresh.
  ASSERT_TRUE(caller.LoadDLL(CORVANE_CALLPROBE));
  EXPECT_EQ(caller.CallFunc("cp_none"), 42);
}

}  // namespace corvane
