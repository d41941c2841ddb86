#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace corvane {

namespace cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kMostRemoved = 4;
constexpr size_t kLongestPath = 4096;

volatile std::sig_atomic_t received = 0;
// The files to remove at once, kept where the handler can read them without allocating.
char removed[kMostRemoved][kLongestPath];
std::atomic<size_t> removedCount{0};
struct sigaction saved[std::size(kSignals)];

void OnSignal(int number) {
  if (received) return;
  received = number;
  size_t count = removedCount.load();
  if (!count) return;
  for (size_t i = 0; i < count; ++i) ::unlink(removed[i]);
  ::_exit(128 + number);
}

void Install() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) sigaddset(&action.sa_mask, number);
  // Interrupted reads and writes go on: the command looks at the signal between blocks.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &saved[i]);
}

}  // namespace

StopSignals::StopSignals() {
  removedCount = 0;
  Install();
}

StopSignals::StopSignals(const std::vector<std::string>& removeOnStop) {
  size_t count = 0;
  for (const std::string& path : removeOnStop)
    if (count < kMostRemoved && path.size() < kLongestPath)
      std::memcpy(removed[count++], path.c_str(), path.size() + 1);
  removedCount = count;
  Install();
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  removedCount = 0;
}

int StopSignals::Received() {
  return received;
}

}  // namespace cli

}  // namespace corvane
