// A plain program that rips one track of a disc image to a WAV file:
//   plain_host DISC.cue TRACK OUTPUT.wav
#include <corvane/DiscImage.h>
#include <corvane/MainLoop.h>
#include <corvane/cCorvane.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct Events : corvane::cCorvaneEvents {
  corvane::MainLoop* loop = nullptr;
  bool done = false;
  void Progress(int32_t percent) override { std::printf("%d%%\n", percent); }
  void Done() override {
    done = true;
    loop->Quit();
  }
  void Aborted() override { loop->Quit(); }
  void Error(int32_t number, const std::string& text) override {
    std::fprintf(stderr, "%s (%d)\n", text.c_str(), number);
    loop->Quit();
  }
};

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: plain_host DISC.cue TRACK OUTPUT.wav\n");
    return 2;
  }
  try {
    corvane::MainLoop loop;  // before or after the control, on the same thread
    Events events;
    events.loop = &loop;
    corvane::cCorvane ripper(&events);
    corvane::AttachDiscImage(argv[1]);  // a disc image as a drive, before Init
    ripper.Init();
    ripper.DeviceIndex(0);
    ripper.TrackNumber(std::atoi(argv[2]));
    ripper.ConvertTo(corvane::CONVERT_TO_WAV);
    ripper.DestinationFileName(argv[3]);
    ripper.Rip();
    loop.Run();  // returns after Done, Aborted or Error
    return events.done ? 0 : 1;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s (%d)\n", e.what(), e.Number());
    return 1;
  }
}
