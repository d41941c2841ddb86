// The ID3 writers on an MP3 file that starts (and ends) with the input's bytes: whatever
// tag the file claims to have, writing ours may replace only that tag. The audio behind
// it, and every byte before an ID3v1 block, must stay.
#include <algorithm>
#include <string>

#include "encoders/mdlID3Tags.h"
#include "support/Check.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

namespace corvane {

namespace fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// Texts short and long, Latin-1 and not, so that the tag sometimes fits the old room.
ID3Fields Fields(FuzzInput& input) {
  static const std::string kTexts[] = {
      "", "Title", "Ærø", "日本語のタイトル", std::string(300, 'x'), std::string(3000, 'y')};
  ID3Fields f;
  for (std::string* field : {&f.artist, &f.album, &f.title, &f.comment, &f.genre, &f.track})
    *field = kTexts[input.Choice(std::size(kTexts))];
  f.year = "2024";
  return f;
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  ID3Fields fields = Fields(input);
  Bytes before = input.Rest();
  ScratchFolder& folder = ScratchFolder::Get();
  std::string path = folder.Write("track.mp3", before);

  if (WriteID3v2(path, fields)) {
    Bytes after = ScratchFolder::Read(path);
    FUZZ_CHECK(after.size() >= 10 && std::equal(after.begin(), after.begin() + 3, "ID3"));
    FUZZ_CHECK(after[3] == 3 && after[4] == 0 && after[5] == 0);
    size_t body = 0;
    for (int i = 6; i < 10; ++i) {
      FUZZ_CHECK(after[size_t(i)] < 0x80);
      body = body << 7 | after[size_t(i)];
    }
    size_t tag = 10 + body;
    FUZZ_CHECK(tag <= after.size());
    // What follows our tag is the end of the old file; only a tag at its start went.
    size_t kept = after.size() - tag;
    FUZZ_CHECK(kept <= before.size());
    FUZZ_CHECK(std::equal(after.begin() + long(tag), after.end(), before.end() - long(kept)));
    size_t dropped = before.size() - kept;
    FUZZ_CHECK(dropped == 0 ||
               (dropped >= 10 && std::equal(before.begin(), before.begin() + 3, "ID3")));
    before = after;
  } else {
    FUZZ_CHECK(ScratchFolder::Read(path) == before);
  }

  if (WriteID3v1(path, fields)) {
    Bytes after = ScratchFolder::Read(path);
    bool replaced =
        before.size() >= 128 && std::equal(before.end() - 128, before.end() - 125, "TAG");
    FUZZ_CHECK(after.size() == before.size() + (replaced ? 0 : 128));
    FUZZ_CHECK(std::equal(before.begin(), before.end() - (replaced ? 128 : 0), after.begin()));
    FUZZ_CHECK(std::equal(after.end() - 128, after.end() - 125, "TAG"));
  } else {
    FUZZ_CHECK(ScratchFolder::Read(path) == before);
  }
  return 0;
}
