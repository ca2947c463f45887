// For tests only: an X display of this machine, held for the object's life,
// whose server welcomes a client as an X server does (and may keep the
// first client's connection open, noting at each later one whether the
// first is still open), refuses it as one
// that wants an authorization the client does not have, takes the
// connection and never answers (a frozen forwarded display), or is not
// there (a connection is refused), such as a DISPLAY left from a remote
// session names. It is the abstract socket that X clients try first, so no
// file is made and two tests side by side never get the same display.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qiv::fixture {

// What the server of a TXDisplay does with a client.
enum class TXServer {
  None,      // nothing listens there
  Welcomes,  // a server's welcome (one screen, nothing more), then the connection is closed
  Refuses,   // the refusal of a server that wants an authorization: REFUSAL
  Silent,    // the connection is taken and never answered
  Records,   // as Welcomes, but the first client's connection is kept open and, as each later one comes,
             // whether it still is is noted (FirstOpenAtEachLater)
};

class TXDisplay {
public:
  static constexpr const char *REFUSAL = "Authorization required, but no authorization protocol specified";

  explicit TXDisplay(TXServer server) : server_kind_(server)
  {
    std::mt19937 random{std::random_device{}()};
    // Displays whose TCP port (6000 + number), which a client tries last,
    // is still a port; above the numbers X servers are given.
    std::uniform_int_distribution<int> numbers(20000, 59000);
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
      const int number = numbers(random);
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      std::error_code error;
      if (std::filesystem::exists(path, error))
        continue;
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0)
        return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      path.copy(address.sun_path + 1, path.size());  // sun_path[0] stays 0: abstract
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      name_ = ":" + std::to_string(number);
    }
    if (fd_ >= 0 && server != TXServer::None) {
      if (::listen(fd_, 8) != 0 || (server != TXServer::Silent && ::pipe2(stop_, O_CLOEXEC) != 0)) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      if (server != TXServer::Silent)
        server_ = std::thread([this] { Serve(); });
    }
  }
  ~TXDisplay()
  {
    if (server_.joinable()) {
      (void)!::write(stop_[1], "", 1);
      server_.join();
    }
    for (const int fd : {fd_, stop_[0], stop_[1], first_})
      if (fd >= 0)
        ::close(fd);
  }
  TXDisplay(const TXDisplay &) = delete;
  TXDisplay &operator=(const TXDisplay &) = delete;

  bool Valid() const { return fd_ >= 0; }
  const std::string &Name() const { return name_; }  // ":N", as DISPLAY names it
  // For Records: for each client after the first, whether the first's
  // connection was still open when it came.
  std::vector<bool> FirstOpenAtEachLater() const
  {
    const std::lock_guard<std::mutex> hold(lock_);
    return firstOpen_;
  }

private:
  // Whether fd has something to read before the test ends.
  bool Readable(int fd) const
  {
    pollfd fds[] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0)
      if (errno != EINTR)
        return false;
    return fds[1].revents == 0;
  }
  bool Read(int fd, unsigned char *bytes, std::size_t count) const
  {
    while (count > 0) {
      if (!Readable(fd))
        return false;
      const ssize_t got = ::read(fd, bytes, count);
      if (got <= 0)
        return false;
      bytes += got;
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }
  void Serve()
  {
    while (Readable(fd_)) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 && (errno == EINTR || errno == ECONNABORTED))
        continue;
      if (client < 0) {
        // Tried again, it would fail again at once, and the client would
        // wait for a welcome that never comes: the display is refused from
        // now on, and the test fails with why.
        const int error = errno;
        ADD_FAILURE() << "the display " << name_
                      << " could not take a client: " << std::generic_category().message(error);
        ::shutdown(fd_, SHUT_RDWR);
        return;
      }
      if (server_kind_ == TXServer::Records && first_ >= 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        firstOpen_.push_back(StillOpen(first_));
      }
      Welcome(client);
      if (server_kind_ == TXServer::Records && first_ < 0)
        first_ = client;
      else
        ::close(client);
    }
  }
  // Whether the client of fd has not closed its connection: what it sent
  // since is read and dropped, its end is seen at once.
  static bool StillOpen(int fd)
  {
    unsigned char bytes[256];
    for (;;) {
      const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && errno == EINTR))
        continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Reads the client's setup request (byte order, version, authorization)
  // and answers it with a success that describes one screen, or with the
  // refusal.
  void Welcome(int client) const
  {
    unsigned char request[12];
    if (!Read(client, request, sizeof request))
      return;
    const bool big = request[0] == 'B';
    auto u16 = [&](const unsigned char *p) { return big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; };
    const std::size_t authorization = (u16(request + 6) + 3) / 4 * 4 + (u16(request + 8) + 3) / 4 * 4;
    std::vector<unsigned char> rest(authorization);
    if (!Read(client, rest.data(), rest.size()))
      return;
    std::vector<unsigned char> reply;
    auto put = [&](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i)
        reply.push_back(static_cast<unsigned char>(value >> 8 * (big ? bytes - 1 - i : i)));
    };
    if (server_kind_ == TXServer::Refuses) {
      const std::string reason = REFUSAL;
      put(0, 1), put(static_cast<std::uint32_t>(reason.size()), 1), put(11, 2), put(0, 2);  // failed, X11.0
      put(static_cast<std::uint32_t>((reason.size() + 3) / 4), 2);                          // the reason's words
      reply.insert(reply.end(), reason.begin(), reason.end());
      reply.resize((reply.size() + 3) / 4 * 4);
    } else {
      Describe(put);
    }
    for (std::size_t done = 0; done < reply.size();) {
      const ssize_t wrote = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (wrote <= 0)
        return;
      done += static_cast<std::size_t>(wrote);
    }
  }
  // The success: an X server of one screen.
  template <typename Put>
  static void Describe(Put &put)
  {
    put(1, 1), put(0, 1), put(11, 2), put(0, 2), put(18, 2);     // success, X11.0, 72 bytes follow
    put(0, 4), put(0x200000, 4), put(0x1FFFFF, 4), put(256, 4);  // release, ids, motion buffer
    put(0, 2), put(65535, 2), put(1, 1), put(0, 1);              // no vendor, request size, 1 screen, no format
    put(0, 1), put(0, 1), put(32, 1), put(32, 1), put(8, 1), put(255, 1), put(0, 4);
    put(0x100, 4), put(0x20, 4), put(0xFFFFFF, 4), put(0, 4), put(0, 4);  // the screen: root, colours, masks
    put(640, 2), put(480, 2), put(170, 2), put(127, 2), put(1, 2), put(1, 2);
    put(0x21, 4), put(0, 1), put(0, 1), put(24, 1), put(0, 1);  // visual, 24 bits, no depth listed
  }

  TXServer server_kind_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread server_;
  std::string name_;
  int first_ = -1;  // Records: the first client's connection, kept open
  mutable std::mutex lock_;
  std::vector<bool> firstOpen_;
};

}  // namespace qiv::fixture
