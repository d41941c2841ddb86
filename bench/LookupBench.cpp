// A whole lookup on loopback: the disc read, the connection, greeting, hello, query, read,
// the entry gathered and parsed. The entry's size is the argument (KiB), so that the cost
// of gathering a long entry shows (it must stay linear in the entry's size).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "BenchDisc.h"
#include "corvane/MainLoop.h"
#include "drivectl/clsManager.h"
#include "lookup/clsFreeDB.h"

namespace corvane {

namespace {

// Answers every connection with the same conversation, on a thread of its own.
class CannedServer {
 public:
  explicit CannedServer(std::string entry) : entry_(std::move(entry)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~CannedServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Run() {
    while (!stop_) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      Serve(fd);
      ::close(fd);
    }
  }
  // Each command is answered once its line has come.
  void Serve(int fd) {
    const std::string replies[] = {"200 hello\r\n", "200 rock 0b016602 A / B\r\n", entry_};
    Send(fd, "201 bench ready\r\n");
    std::string pending;
    char buffer[4096];
    for (const std::string& reply : replies) {
      while (pending.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        pending.append(buffer, size_t(n));
      }
      pending.erase(0, pending.find('\n') + 1);
      Send(fd, reply);
    }
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  static void Send(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }

  std::string entry_;
  int listen_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Entry(size_t kib) {
  std::string text = "210 rock 0b016602 CD database entry follows\r\nDTITLE=Artist / Album\r\n";
  for (int i = 0; i < 99; ++i) text += "TTITLE" + std::to_string(i) + "=Title\r\n";
  std::string line = "EXTD=" + std::string(120, 'x') + "\r\n";
  while (text.size() < kib * 1024) text += line;
  return text + ".\r\n";
}

void WholeLookup(benchmark::State& state) {
  BenchDisc disc(75 * 60);
  MainLoop loop;
  clsManager drives;
  drives.Init(false);
  std::string entry = Entry(size_t(state.range(0)));
  CannedServer server(entry);
  clsFreeDB client;
  client.CDDB_SERVER = "127.0.0.1";
  client.CDDB_PORT = server.Port();
  for (std::string* field :
       {&client.CDDB_USER, &client.CDDB_HOST, &client.CDDB_CLIENT, &client.CDDB_VERSION})
    field->assign(1, 'x');
  client.DriveID(drives.DrvChr2DrvID(std::string(1, disc.Letter())));
  for (auto _ : state) {
    if (!client.Query()) state.SkipWithError("the lookup failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.size()));
}
BENCHMARK(WholeLookup)->Arg(4)->Arg(256)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
