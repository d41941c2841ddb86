#include <gtest/gtest.h>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "drivectl/mdlMMC.h"
#include "fixtures/TocDisc.h"

namespace corvane {

TEST(clsManager, JudgesADriveTextByItsFirstCharacterOnBothPaths) {
  testutil::TocDisc disc({{0}, {13350}}, 26850);
  std::string upper(1, disc.Letter()), lower(1, char(disc.Letter() + 32));
  for (bool aspi : {false, true}) {
    cCDROM::Create();
    clsManager manager;
    ASSERT_TRUE(manager.Init(aspi));
    for (const std::string& text : {upper, lower, lower + ":", upper + ":\\"}) {
      EXPECT_TRUE(manager.IsCDVDDrive(text)) << text;
      std::string id = manager.DrvChr2DrvID(text);
      EXPECT_EQ(id.size(), aspi ? 2u : 1u) << text;
      EXPECT_EQ(CalcDiscID(id), "0B016602") << text << (aspi ? " through ASPI" : "");
    }
    // A letter without a drive is no CD drive; nor is nothing at all.
    EXPECT_FALSE(manager.IsCDVDDrive("Q:\\"));
    EXPECT_FALSE(manager.IsCDVDDrive(""));
    EXPECT_EQ(CalcDiscID(manager.DrvChr2DrvID("")), "00000000");
    manager.Goodbye();
    // Goodbye closes the handles, and the next command opens them again.
    EXPECT_EQ(CalcDiscID(manager.DrvChr2DrvID(upper)), "0B016602");
  }
  cCDROM::Release();
}

TEST(clsManager, WorksOnTheSharedTransportAndMakesOneWhenThereIsNone) {
  testutil::TocDisc disc({{0}}, 500);
  cCDROM::Release();
  clsManager manager;
  EXPECT_TRUE(manager.IsCDVDDrive(std::string(1, disc.Letter())));
  auto transport = cCDROM::Shared();
  ASSERT_TRUE(manager.Init(true));
  EXPECT_TRUE(transport->ASPIChosen());
  EXPECT_EQ(cCDROM::Shared(), transport);
  // A fresh transport takes over; the old one lives on with whoever holds it.
  cCDROM::Create();
  EXPECT_NE(cCDROM::Shared(), transport);
  EXPECT_FALSE(cCDROM::Shared()->ASPIChosen());
  cCDROM::Release();
}

}  // namespace corvane
