#include "instance/instance_lock.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <list>
#include <optional>
#include <string>
#include <thread>

#include "core/paths.hpp"

namespace quillora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A request is one short line; anything longer is not ours.
constexpr std::size_t kRequestLimit = 256;
constexpr std::string_view kAnswer = "ok\n";

// ":0.0" and ":0" are one display.
std::string display_name() {
  std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
  const auto colon = display.rfind(':');
  if (colon != std::string::npos) {
    const auto dot = display.find('.', colon);
    if (dot != std::string::npos) display.resize(dot);
  }
  return display;
}

// FNV-1a: a short, stable file name for a display and a folder of any length.
std::string hash_hex(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

int close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

struct InstanceLock::Impl {
  std::filesystem::path folder;
  std::string lock_path, socket_path;
  int lock_fd = -1, listen_fd = -1;
  guint listen_watch = 0;
  std::function<void(std::string_view)> handler;

  struct Client {
    Impl* owner;
    int fd;
    std::string request;
    guint watch = 0;
  };
  std::list<Client> clients;

  // A reason when no lock can be used here; the copy then runs unguarded.
  std::optional<std::string> unusable() {
    if (auto error = make_private_dir(folder)) return *error;
    // In a shared folder (/tmp), another user could have made ours first.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
      return folder.string() + " is not a private folder of this user";
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path))
      return "the path " + socket_path + " is too long for a socket";
    return std::nullopt;
  }

  // True when this process now holds the lock (or nobody can); false when another copy does.
  bool try_lock() {
    lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
      std::cerr << "quillora: cannot open " << lock_path << ": " << std::strerror(errno) << "; running unguarded\n";
      return true;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    lock_fd = close_quietly(lock_fd);
    if (error == EWOULDBLOCK) return false;
    std::cerr << "quillora: cannot lock " << lock_path << ": " << std::strerror(error) << "; running unguarded\n";
    return true;
  }

  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
  }

  // The holder's socket; a file left by a copy that ended without removing it is replaced.
  void listen() {
    ::unlink(socket_path.c_str());
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = address_of(socket_path);
    if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
      std::cerr << "quillora: cannot listen on " << socket_path << ": " << std::strerror(errno)
                << "; a later copy will not reach this one\n";
      listen_fd = close_quietly(listen_fd);
    }
  }

  // Sends the request to the holder and waits for its answer until `deadline`.
  bool ask(std::string_view request, Clock::time_point deadline) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(socket_path);
    const std::string line = std::string(request) + "\n";
    bool answered = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      std::string answer;
      while (answer.size() < kAnswer.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
        char buffer[8];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
      answered = answer.starts_with(kAnswer);
    }
    close_quietly(fd);
    return answered;
  }

  void accept_clients() {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      // The socket is the user's own (0600); a peer of another user is not served all the same.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        continue;
      }
      Client& client = clients.emplace_back(Client{this, fd, {}});
      client.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client, &client);
    }
  }

  // Reads a client's line without blocking the loop; answers once it is whole.
  static gboolean on_client(gint fd, GIOCondition, gpointer data) {
    auto* client = static_cast<Client*>(data);
    char buffer[kRequestLimit];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (got > 0) client->request.append(buffer, static_cast<std::size_t>(got));
    const auto end = client->request.find('\n');
    if (end == std::string::npos && got > 0 && client->request.size() < kRequestLimit) return G_SOURCE_CONTINUE;
    Impl* owner = client->owner;
    if (end != std::string::npos) {
      if (owner->handler) owner->handler(std::string_view(client->request).substr(0, end));
      ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
    owner->clients.remove_if([client](const Client& candidate) { return &candidate == client; });
    return G_SOURCE_REMOVE;
  }
};

InstanceLock::InstanceLock(std::string_view identifier) : impl_(std::make_unique<Impl>()) {
  // A private folder of our own in the session's runtime folder, or else in the temporary one (as
  // short a path as a socket needs; the home folder may be deep).
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  impl_->folder = runtime && *runtime ? std::filesystem::path(runtime) / identifier
                                      : std::filesystem::path(g_get_tmp_dir()) /
                                            (std::string(identifier) + "-" + std::to_string(::getuid()));
  const std::string name = hash_hex(display_name() + "\n" + app_config_dir(identifier).string());
  impl_->lock_path = (impl_->folder / (name + ".lock")).string();
  impl_->socket_path = (impl_->folder / (name + ".socket")).string();
}

InstanceLock::~InstanceLock() {
  for (auto& client : impl_->clients) {
    g_source_remove(client.watch);
    ::close(client.fd);
  }
  if (impl_->listen_watch) g_source_remove(impl_->listen_watch);
  if (impl_->listen_fd >= 0) {
    ::close(impl_->listen_fd);
    ::unlink(impl_->socket_path.c_str());
  }
  close_quietly(impl_->lock_fd);
}

InstanceLock::Claim InstanceLock::claim(std::string_view request, std::chrono::milliseconds limit) {
  if (auto reason = impl_->unusable()) {
    std::cerr << "quillora: " << *reason << "; running unguarded\n";
    return Claim::First;
  }
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (impl_->try_lock()) {
      if (impl_->lock_fd >= 0) impl_->listen();
      return Claim::First;
    }
    if (request.empty() || impl_->ask(request, deadline)) return Claim::HandedOver;
    if (Clock::now() >= deadline) return Claim::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void InstanceLock::serve(std::function<void(std::string_view request)> handler) {
  impl_->handler = std::move(handler);
  if (impl_->listen_fd < 0 || impl_->listen_watch) return;
  impl_->listen_watch = g_unix_fd_add(
      impl_->listen_fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<Impl*>(data)->accept_clients();
        return G_SOURCE_CONTINUE;
      },
      impl_.get());
}

}  // namespace quillora::platform
