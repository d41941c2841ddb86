/*
 * Puts a disc with a computed track layout into a virtual drive and reads its drive and disc IDs
 * through the same classes the lookup uses. Entry writes a CDDB entry in xmcd form that fits this
 * disc, ready to be given to CddbServer.
 */
#include "tests/lookup/LookupDisc.h"

#include <gtest/gtest.h>

#include <cctype>

#include "drivectl/cCDROM.h"
#include "drivectl/clsManager.h"
#include "lookup/cLookupTOC.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

namespace testutil {

namespace {

std::vector<TocTrack> Layout(int tracks) {
  std::vector<TocTrack> layout;
  // Tracks start 200 seconds apart (15000 frames at 75 a second), shifted by under a second so
  // that starts do not all fall on whole seconds: 0, 15037, 30074, 45036.
  for (int i = 0; i < tracks; ++i) layout.push_back({i * 15000 + (i * 37) % 75});
  return layout;
}

}  // namespace

LookupDisc::LookupDisc(int tracks)
    : disc_(std::make_unique<TocDisc>(Layout(tracks), tracks * 15000 + 4321)) {
  clsManager drives;
  EXPECT_TRUE(drives.Init(false));
  driveID_ = drives.DrvChr2DrvID(std::string(1, Letter()));
  discID_ = cLookupTOC::Read(driveID_, false).DiscID();
  EXPECT_NE(discID_, "00000000");
}

LookupDisc::~LookupDisc() = default;

std::string LookupDisc::LowerID() const {
  std::string id = discID_;
  // The cast matters: tolower is undefined for a negative char.
  for (char& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

void LookupDisc::Eject() {
  platform::DriveFaults::Of(Letter())->OpenTray();
}

CddbServer::Entry LookupDisc::Entry(const std::string& category, const std::string& artist,
                                    const std::string& album,
                                    const std::vector<std::string>& extra) const {
  std::string text = "# xmcd\n#\n# Track frame offsets:\n";
  // Entries count frames from 150 before the first sector, so a track at 0 is written as 150.
  for (const TocTrack& t : disc_->Tracks()) text += "#\t" + std::to_string(t.start + 150) + "\n";
  // With three tracks the leadout is 49321, and (49321 + 150) / 75 gives 659 whole seconds.
  text += "#\n# Disc length: " + std::to_string((disc_->Leadout() + 150) / 75) + " seconds\n#\n";
  text += "DISCID=" + LowerID() + "\nDTITLE=" + artist + " / " + album +
          "\nDYEAR=1994\nDGENRE=Ambient\n";
  // Keys count from 0 and titles from 1: TTITLE0 is "Title 1".
  for (int i = 0; i < Tracks(); ++i)
    text += "TTITLE" + std::to_string(i) + "=Title " + std::to_string(i + 1) + "\n";
  for (const std::string& line : extra) text += line + "\n";
  text += "EXTD=\n";
  for (int i = 0; i < Tracks(); ++i) text += "EXTT" + std::to_string(i) + "=\n";
  text += "PLAYORDER=\n";
  return {category, LowerID(), text};
}

}  // namespace testutil

}  // namespace corvane
