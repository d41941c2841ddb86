// A small iSCSI target for tests: it listens on the loopback address only and serves one
// logical unit, the drive of a disc changer, to each initiator that logs in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiscChanger.h"

namespace corvane {

namespace iscsi {

class IscsiSession;

class IscsiTarget {
 public:
  // Listens on 127.0.0.1:port (0: a free port, see Port()). Throws std::runtime_error.
  IscsiTarget(DiscChanger& changer, std::string name, uint16_t port);
  ~IscsiTarget();
  IscsiTarget(const IscsiTarget&) = delete;
  IscsiTarget& operator=(const IscsiTarget&) = delete;

  uint16_t Port() const { return port_; }
  // Serves connections and the changer's mailbox until `stop` is set or `limit` passes.
  void Run(const std::atomic<bool>& stop, std::chrono::seconds limit);

 private:
  DiscChanger& changer_;
  std::string name_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<IscsiSession>> sessions_;
};

}  // namespace iscsi

}  // namespace corvane
