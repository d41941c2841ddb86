// The CDDB test server (tests/tools/cddb_server.py) started for one test, on loopback, fed
// from entry files the test writes; stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/TestUtil.h"

namespace corvane {

namespace testutil {

class CddbServer {
 public:
  struct Entry {
    std::string category;
    std::string discid;  // as the file is named
    std::string text;    // the file's bytes (ISO-8859-1), lines ending in "\n"
  };

  // `options`: further command-line arguments ("--mode", "silent", ...).
  explicit CddbServer(const std::vector<Entry>& entries,
                      const std::vector<std::string>& options = {});
  ~CddbServer();
  CddbServer(const CddbServer&) = delete;
  CddbServer& operator=(const CddbServer&) = delete;

  uint16_t Port() const { return port_; }
  // Every command line the server received so far, each with its line end as sent.
  std::vector<std::string> Received() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testutil

}  // namespace corvane
