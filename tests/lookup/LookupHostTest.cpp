// A host program that knows only the public headers and the shared library looks a disc
// image up against the test server.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/TestUtil.h"
#include "fixtures/CddbServer.h"
#include "tests/lookup/LookupDisc.h"

namespace corvane {

namespace {

using testutil::CddbServer;
using testutil::LookupDisc;
using testutil::Quote;

TEST(LookupHost, PrintsTheEntrysArtistAlbumAndTitlesInUtf8) {
  LookupDisc disc(3);
  // The album literal is cut after \xAB because a hex escape takes every hex digit that follows,
  // and the A of "Aus" is one.
  CddbServer::Entry entry = disc.Entry("classical", "Dvo\xF8\xE1k",
                                       "Sinfonie \xAB"
                                       "Aus der Neuen Welt\xBB");
  CddbServer server({entry});
  auto r = testutil::Run(Quote(CORVANE_LOOKUP_HOST) + " " + Quote(disc.CuePath()) + " 127.0.0.1 " +
                         std::to_string(server.Port()));
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  // The whole output is compared, so an extra line or a fourth track would fail too.
  EXPECT_EQ(r.output, "discid: " + disc.DiscID() +
                          "\n"
                          "album: Sinfonie \u00abAus der Neuen Welt\u00bb\n"
                          "artist: Dvo\u00f8\u00e1k\n"
                          "track 1: Title 1\n"
                          "track 2: Title 2\n"
                          "track 3: Title 3\n");
}

TEST(LookupHost, ANoMatchEndsWithTheLookupsError) {
  LookupDisc disc(2);
  // With no entries the server answers the query with 202, which names the disc ID in lower case.
  CddbServer server({});
  auto r = testutil::Run(Quote(CORVANE_LOOKUP_HOST) + " " + Quote(disc.CuePath()) + " 127.0.0.1 " +
                         std::to_string(server.Port()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.error.find("Query failed: the server answered the query with \"202 No match for "
                         "disc ID " +
                         disc.LowerID() + ".\" (2)"),
            std::string::npos)
      << r.error;
}

}  // namespace

}  // namespace corvane
