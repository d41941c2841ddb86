// A disc for lookups: a disc image of `tracks` audio tracks attached as a drive, with its
// drive ID on the pass-through path and its CDDB disc ID, and database entries for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fixtures/TocDisc.h"
#include "fixtures/CddbServer.h"

namespace corvane {

namespace testutil {

class LookupDisc {
 public:
  explicit LookupDisc(int tracks = 12);
  ~LookupDisc();

  char Letter() const { return disc_->Letter(); }
  const std::string& DriveID() const { return driveID_; }
  // Upper case, as the client computes it; the database names its files in lower case.
  const std::string& DiscID() const { return discID_; }
  std::string LowerID() const;
  std::string CuePath() const { return disc_->CuePath(); }
  int Tracks() const { return int(disc_->Tracks().size()); }
  // Ejects the disc: the drive stays, empty.
  void Eject();

  // An entry for this disc in `category`: DTITLE "Artist / Album", TTITLEn "Title n+1",
  // DYEAR 1994, DGENRE Ambient; `extra` lines go before the EXTD line.
  CddbServer::Entry Entry(const std::string& category = "rock",
                          const std::string& artist = "Artist", const std::string& album = "Album",
                          const std::vector<std::string>& extra = {}) const;

 private:
  std::unique_ptr<TocDisc> disc_;
  std::string driveID_;
  std::string discID_;
};

}  // namespace testutil

}  // namespace corvane
