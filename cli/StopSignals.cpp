#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

namespace corvane {

namespace cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A part file for each track being ripped at once, and one more.
constexpr size_t kMostRemoved = 128;
constexpr size_t kLongestPath = 4096;

// A third signal is a person who will not wait (a drive stuck in its retries): the
// command ends at once, without what a stop would still have finished.
constexpr int kSignalsToEndAtOnce = 3;

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t count = 0;
volatile std::sig_atomic_t atOnce = 0;  // the first signal ends the command already
// The files to remove when the command ends at once, kept where the handler can read them
// without allocating; a slot counts while its flag is set. Threads fill and clear slots
// under the mutex, the handler only reads.
char removed[kMostRemoved][kLongestPath];
std::atomic<bool> slotUsed[kMostRemoved];
std::mutex slotsMutex;
struct sigaction saved[std::size(kSignals)];

void OnSignal(int number) {
  if (!received) received = number;
  count = count + 1;
  if (!atOnce && count < kSignalsToEndAtOnce) return;
  for (size_t i = 0; i < kMostRemoved; ++i)
    if (slotUsed[i].load()) ::unlink(removed[i]);
  static const char kEnded[] = "corvane: stopped at once\n";
  [[maybe_unused]] ssize_t told = ::write(STDERR_FILENO, kEnded, sizeof kEnded - 1);
  ::_exit(128 + received);
}

void Remember(const std::string& path) {
  if (path.size() >= kLongestPath) return;
  std::lock_guard lock(slotsMutex);
  for (size_t i = 0; i < kMostRemoved; ++i) {
    if (slotUsed[i].load()) continue;
    std::memcpy(removed[i], path.c_str(), path.size() + 1);
    slotUsed[i] = true;
    return;
  }
}

void ForgetAll() {
  std::lock_guard lock(slotsMutex);
  for (std::atomic<bool>& used : slotUsed) used = false;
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
  ForgetAll();
  atOnce = 0;
  Install();
}

StopSignals::StopSignals(const std::vector<std::string>& removeOnStop) {
  ForgetAll();
  for (const std::string& path : removeOnStop) Remember(path);
  atOnce = 1;
  Install();
}

void StopSignals::RemoveIfEndedAtOnce(const std::string& path) {
  Remember(path);
}

void StopSignals::ForgetFiles() {
  ForgetAll();
}

void StopSignals::Forget(const std::string& path) {
  std::lock_guard lock(slotsMutex);
  for (size_t i = 0; i < kMostRemoved; ++i)
    if (slotUsed[i].load() && path == removed[i]) slotUsed[i] = false;
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  ForgetAll();
  atOnce = 0;
}

int StopSignals::Received() {
  return received;
}

}  // namespace cli

}  // namespace corvane
