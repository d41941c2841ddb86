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

// A third signal is a person who will not wait (a drive stuck in its retries): the
// command ends at once, without what a stop would still have finished.
constexpr int kSignalsToEndAtOnce = 3;

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t count = 0;
volatile std::sig_atomic_t atOnce = 0;  // the first signal ends the command already
// The files to remove when the command ends at once, kept where the handler can read them
// without allocating.
char removed[kMostRemoved][kLongestPath];
std::atomic<size_t> removedCount{0};
struct sigaction saved[std::size(kSignals)];

void OnSignal(int number) {
  if (!received) received = number;
  count = count + 1;
  if (!atOnce && count < kSignalsToEndAtOnce) return;
  for (size_t i = 0; i < removedCount.load(); ++i) ::unlink(removed[i]);
  static const char kEnded[] = "corvane: stopped at once\n";
  [[maybe_unused]] ssize_t told = ::write(STDERR_FILENO, kEnded, sizeof kEnded - 1);
  ::_exit(128 + received);
}

void Remember(const std::string& path) {
  size_t at = removedCount.load();
  if (at < kMostRemoved && path.size() < kLongestPath) {
    std::memcpy(removed[at], path.c_str(), path.size() + 1);
    removedCount = at + 1;
  }
}

void Install() {
  received = 0;
  count = 0;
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
  atOnce = 0;
  Install();
}

StopSignals::StopSignals(const std::vector<std::string>& removeOnStop) {
  removedCount = 0;
  for (const std::string& path : removeOnStop) Remember(path);
  atOnce = 1;
  Install();
}

void StopSignals::RemoveIfEndedAtOnce(const std::string& path) {
  Remember(path);
}

void StopSignals::ForgetFiles() {
  removedCount = 0;
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  removedCount = 0;
  atOnce = 0;
}

int StopSignals::Received() {
  return received;
}

}  // namespace cli

}  // namespace corvane
