// A plain program that looks a disc image up in a CDDB-protocol database server:
//   lookup_host DISC.cue [SERVER [PORT]]
// It prints the disc ID, the artist, the album and the track titles (UTF-8).
#include <corvane/DiscImage.h>
#include <corvane/MainLoop.h>
#include <corvane/cFreeDB.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct Events : corvane::cFreeDBEvents {
  corvane::MainLoop* loop = nullptr;
  bool found = false;
  void CDDBID(const std::string& id) override { std::printf("discid: %s\n", id.c_str()); }
  void State(const std::string& state) override { std::fprintf(stderr, "%s\n", state.c_str()); }
  // The result events follow Done within the same turn of the loop, before Run returns.
  void Done() override {
    found = true;
    loop->Quit();
  }
  void Artist(const std::string& artist) override { std::printf("artist: %s\n", artist.c_str()); }
  void Album(const std::string& album) override { std::printf("album: %s\n", album.c_str()); }
  void Track(const std::string&, int16_t number, const std::string& title) override {
    std::printf("track %d: %s\n", number, title.c_str());
  }
  void Error(int32_t number, const std::string& text) override {
    std::fprintf(stderr, "%s (%d)\n", text.c_str(), number);
    if (number == corvane::LOOKUP_QUERY_FAILED) loop->Quit();
  }
};

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: lookup_host DISC.cue [SERVER [PORT]]\n");
    return 2;
  }
  try {
    corvane::MainLoop loop;
    Events events;
    events.loop = &loop;
    corvane::cFreeDB lookup(&events);
    char letter = corvane::AttachDiscImage(argv[1]);
    lookup.Init();
    if (argc > 2) lookup.DataBaseServer(argv[2]);
    if (argc > 3) lookup.DataBasePort(uint16_t(std::atoi(argv[3])));
    lookup.TimeOut(5);
    if (!lookup.SetDrive(std::string(1, letter))) {
      std::fprintf(stderr, "%c: is no CD drive\n", letter);
      return 1;
    }
    lookup.Query();
    loop.Run();  // returns after Done and the results, or the lookup's Error
    return events.found ? 0 : 1;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s (%d)\n", e.what(), e.Number());
    return 1;
  }
}
