// The compression catalogue: its listing of drivers, tags and formats, and its search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "encoders/mdlACM.h"
#include "platform/acm/AcmRegistry.h"

namespace corvane {

namespace {

// gtest makes a new fixture for each test, so a filter or a stored search left in catalogue_ does
// not reach the next one.
class Catalogue : public ::testing::Test {
 protected:
  // The registry is shared by the whole process and outlives the test. Without this call, a test
  // run after the one that installs only MS-PCM would find no IMA or GSM driver.
  void TearDown() override { platform::acm::AcmRegistry::InstallOnly({}); }
  mdlACM::Catalogue& S() { return catalogue_; }
  static std::string Name(const mdlACM::ACMTagEntry& t) {
    return mdlACM::FieldText(t.Details.szFormatTag);
  }
  static std::string Text(const mdlACM::ACMFormatEntry& f) {
    return mdlACM::FieldText(f.Details.szFormat);
  }
  // Copies the fixed head of the found record, which may be longer: an MPEG Layer-3 record has 30
  // bytes, of which the first 18 are taken. The size check does not stop the test, so the copy is
  // bounded too, and fields that were not filled stay zero.
  WAVEFORMATEX Found() {
    WAVEFORMATEX f{};
    EXPECT_GE(S().FoundFormat.size(), sizeof f);
    std::memcpy(&f, S().FoundFormat.data(), std::min(sizeof f, S().FoundFormat.size()));
    return f;
  }
  bool Build() { return mdlACM::BuildACMListing(catalogue_); }
  bool Find(const std::string& tag, const std::string& format) {
    return mdlACM::FindACMFormat(catalogue_, tag, format);
  }

 private:
  mdlACM::Catalogue catalogue_;
};

// Compares every byte, cbSize included, which works because the record is packed and has no
// padding of undefined content.
bool Same(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST_F(Catalogue, ListsEveryDriverWithItsOwnTagsAndPcmOnlyUnderTheConverter) {
  ASSERT_TRUE(Build());
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Microsoft PCM Converter", {"PCM"}},
      {"FFmpeg CCITT G.711 A-Law and u-Law CODEC", {"CCITT A-Law", "CCITT u-Law"}},
      {"FFmpeg IMA ADPCM CODEC", {"IMA ADPCM"}},
      {"FFmpeg Microsoft ADPCM CODEC", {"Microsoft ADPCM"}},
      {"FFmpeg GSM 6.10 Audio CODEC", {"GSM 6.10"}},
      {"FFmpeg MPEG Layer-3 Codec (LAME)", {"MPEG Layer-3"}},
  };
  // Stops the test on a wrong count, since the loop indexes Drivers by the expected list.
  ASSERT_EQ(S().Drivers.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const mdlACM::ACMDriverEntry& d = S().Drivers[i];
    EXPECT_EQ(mdlACM::FieldText(d.Details.szLongName), expected[i].first);
    EXPECT_NE(d.DriverID, nullptr);
    EXPECT_EQ(d.DriverHandle, nullptr);  // closed once its tags are done
    std::vector<std::string> tags;
    for (const auto& t : d.Tags) {
      tags.push_back(Name(t));
      // With no filter every format of the tag is listed, each of its own tag.
      EXPECT_EQ(t.Formats.size(), t.Details.cStandardFormats) << Name(t);
      for (const auto& f : t.Formats) {
        EXPECT_EQ(f.Format.wFormatTag, t.Details.dwFormatTag);
        // The format is kept by value in Format; the details must not go on pointing at a buffer.
        EXPECT_EQ(f.Details.pwfx, nullptr);
        EXPECT_FALSE(Text(f).empty());
      }
    }
    // The whole list is compared in order, so a PCM tag repeated under one of the codec drivers
    // would fail here.
    EXPECT_EQ(tags, expected[i].second);
  }
  EXPECT_EQ(Text(S().Drivers[0].Tags[0].Formats[0]), "8.000 kHz, 8 Bit, Mono");
}

TEST_F(Catalogue, AConverterAloneGivesOneDriverWithThePcmTag) {
  platform::acm::AcmRegistry::InstallOnly({"MS-PCM"});
  ASSERT_TRUE(Build());
  ASSERT_EQ(S().Drivers.size(), 1u);
  ASSERT_EQ(S().Drivers[0].Tags.size(), 1u);
  // rfind from position 0 can match only at the start: the name has to begin with "PCM".
  EXPECT_EQ(Name(S().Drivers[0].Tags[0]).rfind("PCM", 0), 0u);
}

TEST_F(Catalogue, SearchFindsTheWholeRecord) {
  struct Row {
    const char* tag;
    const char* format;
    uint16_t formatTag;
    int32_t length;
  };
  // The tag text may be just part of a name, as "IMA" is of "IMA ADPCM". The length is the 18
  // bytes of WAVEFORMATEX plus the codec's extra bytes: 50 for Microsoft ADPCM means a cbSize of
  // 32.
  for (const Row& r : {Row{"PCM", "44.100 kHz, 16 Bit, Stereo", 1, 18},
                       Row{"IMA", "22.050 kHz, 4 Bit, Mono", 0x11, 20},
                       Row{"Microsoft ADPCM", "11.025 kHz, 4 Bit, Stereo", 2, 50},
                       Row{"GSM", "8.000 kHz, Mono", 0x31, 20},
                       Row{"Layer-3", "128 kBit/s, 44,100 Hz, Stereo", 0x55, 30}}) {
    SCOPED_TRACE(r.format);
    ASSERT_TRUE(Find(r.tag, r.format));
    EXPECT_EQ(S().TagText, r.tag);
    EXPECT_EQ(S().FormatText, r.format);
    ASSERT_EQ(S().FoundLength, r.length);
    ASSERT_EQ(S().FoundFormat.size(), size_t(r.length));
    EXPECT_EQ(Found().wFormatTag, r.formatTag);
    EXPECT_EQ(Found().cbSize, r.length - 18);
  }
  // The last row's find is still stored. 128 kBit/s is 16000 bytes a second, and 30 - 18 leaves 12
  // extra bytes.
  EXPECT_TRUE(Same(Found(), WAVEFORMATEX{0x55, 2, 44100, 16000, 1, 0, 12}));
  ASSERT_TRUE(Find("PCM", "44.100 kHz, 16 Bit, Stereo"));
  EXPECT_TRUE(Same(Found(), MakePCMFormat(44100, 2, 16)));
}

TEST_F(Catalogue, TextsDifferingInCaseMatchNothingAndTheEarlierFindStays) {
  ASSERT_TRUE(Find("PCM", "22.050 kHz, 8 Bit, Mono"));
  // Find answers true although nothing matches, so its result does not tell a hit from a miss. The
  // stored record does: it is still the 22.050 kHz one.
  ASSERT_TRUE(Find("pcm", "44.100 kHz, 16 Bit, Stereo"));
  EXPECT_TRUE(Same(Found(), MakePCMFormat(22050, 1, 8)));
  ASSERT_TRUE(Find("PCM", "44.100 KHZ, 16 BIT, STEREO"));
  EXPECT_TRUE(Same(Found(), MakePCMFormat(22050, 1, 8)));
  // An empty text searches for nothing.
  ASSERT_TRUE(Find("", "44.100 kHz, 16 Bit, Stereo"));
  EXPECT_TRUE(Same(Found(), MakePCMFormat(22050, 1, 8)));
}

TEST_F(Catalogue, WholeTextsWinThenTheLastOfSeveralMatches) {
  struct Row {
    const char* tag;
    const char* format;
    bool matched;
    WAVEFORMATEX found;  // format tag, channels and rate are compared
  };
  // "ADPCM" is part of two names, IMA ADPCM (0x11) and Microsoft ADPCM (2). The Microsoft driver
  // is listed later, so its format is the one that stays.
  for (const Row& r : {
           // Both laws have "8.000 kHz, 8 Bit, Mono"; u-Law comes later.
           Row{"CCITT", "8.000 kHz, 8 Bit, Mono", true, {7, 1, 8000, 8000, 1, 8, 0}},
           // Among PCM formats "44.100 kHz, 16 Bit" is the mono one, then the stereo one.
           Row{"PCM", "44.100 kHz, 16 Bit", true, MakePCMFormat(44100, 2, 16)},
           // A whole description wins over a longer one that holds it: not 48 kHz.
           Row{"PCM", "8.000 kHz, 8 Bit, Mono", true, MakePCMFormat(8000, 1, 8)},
           // A tag named whole is searched alone; part of a name still finds all that hold it.
           Row{"PCM", "8.000 kHz, 4 Bit, Mono", false, {}},
           Row{"ADPCM", "8.000 kHz, 4 Bit, Mono", true, {2, 1, 8000, 0, 0, 4, 0}},
       }) {
    SCOPED_TRACE(std::string(r.tag) + " / " + r.format);
    // A search without a match keeps the earlier record, so the previous row's is removed first;
    // otherwise it could pass for this row's.
    S().FoundFormat.clear();
    ASSERT_TRUE(Find(r.tag, r.format));
    EXPECT_EQ(S().Matched, r.matched);
    // Nothing was stored for this row, and Found() would fail on the empty record.
    if (!r.matched) continue;
    // The record is packed: its fields are read by value.
    const WAVEFORMATEX found = Found();
    EXPECT_EQ(int(found.wFormatTag), int(r.found.wFormatTag));
    EXPECT_EQ(int(found.nChannels), int(r.found.nChannels));
    EXPECT_EQ(uint32_t(found.nSamplesPerSec), uint32_t(r.found.nSamplesPerSec));
  }
}

TEST_F(Catalogue, TheListingFilterAppliesToLaterSearches) {
  // The last field selects what the filter compares: 0x20000 the channels, 0x10000 further down
  // the format tag.
  S().Filter = {1, 44100, 1, 16, 0x20000};  // one channel only
  ASSERT_TRUE(Build());
  for (const auto& d : S().Drivers)
    for (const auto& t : d.Tags)
      for (const auto& f : t.Formats) EXPECT_EQ(f.Format.nChannels, 1) << Text(f);
  // Unfiltered, this text ends at the stereo format, the later of two matches. With the filter in
  // place only the mono one is left to find.
  ASSERT_TRUE(Find("PCM", "44.100 kHz, 16 Bit"));
  EXPECT_TRUE(Same(Found(), MakePCMFormat(44100, 1, 16)));
  // A filter on the tag: the other tags keep no formats.
  S().Filter = {0x11, 44100, 2, 16, 0x10000};
  ASSERT_TRUE(Build());
  // The filter empties the format lists but leaves the tags themselves in the listing.
  for (const auto& d : S().Drivers)
    for (const auto& t : d.Tags)
      EXPECT_EQ(t.Formats.empty(), t.Details.dwFormatTag != 0x11) << Name(t);
}

TEST_F(Catalogue, ListingRepeatsTheStoredSearch) {
  ASSERT_TRUE(Find("PCM", "22.050 kHz, 8 Bit, Mono"));
  // Only the result is wiped, not the stored texts, so what is found afterwards can come only from
  // the search that Build repeats.
  S().FoundFormat.clear();
  S().FoundLength = 0;
  ASSERT_TRUE(Build());
  EXPECT_EQ(S().FoundLength, 18);
  EXPECT_TRUE(Same(Found(), MakePCMFormat(22050, 1, 8)));
}

TEST(FieldText, StopsAtTheFirstZeroOrTakesTheWholeField) {
  // A field filled to its last character has no closing zero, so reading has to end with the
  // array.
  char full[4] = {'a', 'b', 'c', 'd'};
  char cut[4] = {'a', 0, 'c', 0};
  EXPECT_EQ(mdlACM::FieldText(full), "abcd");
  EXPECT_EQ(mdlACM::FieldText(cut), "a");
}

}  // namespace corvane
