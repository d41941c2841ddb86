/*
 * Runs the whole target on one thread: the constructor opens the loopback listener, and Run()
 * polls it together with the sockets of the open sessions. Each ready session serves one unit per
 * pass and is destroyed, which closes its socket, once Serve() returns false. The changer gets a
 * turn in every pass, between units.
 */
#include "IscsiTarget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "IscsiSession.h"

namespace corvane {

namespace iscsi {

IscsiTarget::IscsiTarget(DiscChanger& changer, std::string name, uint16_t port)
    : changer_(changer), name_(std::move(name)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from elsewhere
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  // Reading the address back gives the port the system chose when 0 was asked for.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener_, 4) < 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
    // Kept before close(), which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  port_ = ntohs(address.sin_port);
}

IscsiTarget::~IscsiTarget() {
  sessions_.clear();
  ::close(listener_);
}

void IscsiTarget::Run(const std::atomic<bool>& stop, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::string portal = "127.0.0.1:" + std::to_string(port_);
  while (!stop && std::chrono::steady_clock::now() < end) {
    // Rebuilt each pass, so that fds[i] belongs to sessions_[i - 1]. The loop below runs from the
    // last index down, so erasing one session does not shift those still to be visited.
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
    for (auto& s : sessions_) fds.push_back({s->Fd(), POLLIN, 0});
    // The 50 ms limit lets an idle loop still notice `stop`, the deadline and the changer's
    // mailbox.
    int ready = ::poll(fds.data(), fds.size(), 50);
    changer_.Poll();
    if (ready <= 0) continue;
    // Sessions first, in the order they came; a finished one is dropped.
    for (size_t i = fds.size(); i-- > 1;)
      if (fds[i].revents && !sessions_[i - 1]->Serve())
        sessions_.erase(sessions_.begin() + long(i - 1));
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Small replies go out at once instead of waiting to be joined with later ones.
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::fprintf(stderr, "iscsi target: connection\n");
      sessions_.push_back(std::make_unique<IscsiSession>(fd, changer_, name_, portal));
    }
  }
}

}  // namespace iscsi

}  // namespace corvane
