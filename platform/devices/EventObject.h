// An event object of the platform: signalled or not, reset by hand or by the one wait it
// releases. It stays private to the process (no name), so no other process can wake its
// waiters. Safe from any thread.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform {

class EventObject {
 public:
  EventObject(bool manualReset, bool initialState);
  ~EventObject();
  EventObject(const EventObject&) = delete;
  EventObject& operator=(const EventObject&) = delete;

  // False when the kernel gave no descriptor for it.
  bool Valid() const { return fd_ >= 0; }
  void Set();
  void Reset();
  // Waits up to `ms` milliseconds (0xFFFFFFFF: for ever) for the event. True when it was
  // signalled; an auto-reset event is then reset.
  bool Wait(uint32_t ms);
  // Readable while the event is signalled, for waits that serve other sources meanwhile.
  int Descriptor() const { return fd_; }

 private:
  // Takes the signal of an auto-reset event; false when another wait took it first.
  bool Take();

  int fd_;
  bool manualReset_;
};

}  // namespace platform

}  // namespace corvane
