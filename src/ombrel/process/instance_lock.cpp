#include "ombrel/process/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "ombrel/base/format.h"

namespace ombrel::process {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxRequest = 4096;

std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

const sockaddr* as_sockaddr(const sockaddr_un& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

// False while nobody listens (a holder starting or leaving) or its queue is full.
bool send_request(const sockaddr_un& address, const std::string& request) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  auto sent = sendto(fd, request.data(), request.size(), MSG_DONTWAIT, as_sockaddr(address),
                     sizeof(address));
  close(fd);
  return sent == static_cast<ssize_t>(request.size());
}

// The user's alone: owned by the user, writable by nobody else.
bool users_own(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder, created for the user alone when missing; false when it is not the user's alone.
bool own_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && users_own(info);
}

// What one folder gave: the lock, the request delivered, a failure, or nothing of the user's own.
struct NotOwn {};
using Attempt = std::variant<std::unique_ptr<InstanceLock>, InstanceLock::Delivered, Error, NotOwn>;

}  // namespace

struct InstanceLock::Claim {
  static Attempt in(const fs::path& folder, const std::string& app_id, const std::string& request,
                    std::chrono::steady_clock::time_point deadline) {
    if (!own_folder(folder)) return NotOwn{};
    const auto lock_path = folder / (app_id + ".lock");
    const auto socket_path = folder / (app_id + ".socket");
    const auto address = address_of(socket_path);
    if (!address) return Error{"the instance folder's path is too long"};
    for (;;) {
      // Not inherited: a child must never hold the lock on after this process lets it go.
      int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (lock < 0 && errno == ELOOP) return NotOwn{};
      if (lock < 0) {
        return Error{format("cannot open the instance lock: {}", std::strerror(errno))};
      }
      struct stat info {};
      if (fstat(lock, &info) != 0 || !S_ISREG(info.st_mode) || !users_own(info)) {
        close(lock);
        return NotOwn{};
      }
      if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
        // A socket still there was left by a holder that is gone.
        unlink(socket_path.c_str());
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || bind(fd, as_sockaddr(*address), sizeof(*address)) != 0) {
          const int error = errno;
          if (fd >= 0) close(fd);
          close(lock);
          return Error{format("cannot listen for other instances: {}", std::strerror(error))};
        }
        chmod(socket_path.c_str(), 0600);
        return std::unique_ptr<InstanceLock>(new InstanceLock(lock, fd, socket_path));
      }
      const int error = errno;
      close(lock);
      if (error != EWOULDBLOCK && error != EINTR) {
        return Error{format("cannot take the instance lock: {}", std::strerror(error))};
      }
      // The socket is missing while its holder starts or leaves; a request never goes to a
      // socket of someone else's.
      struct stat socket_info {};
      if (lstat(socket_path.c_str(), &socket_info) == 0) {
        if (!S_ISSOCK(socket_info.st_mode) || socket_info.st_uid != geteuid()) return NotOwn{};
        if (send_request(*address, request)) return Delivered{};
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return Error{"the running instance does not answer"};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

Result<std::variant<std::unique_ptr<InstanceLock>, InstanceLock::Delivered>> InstanceLock::claim(
    const fs::path& folder, const fs::path& private_folder, const std::string& app_id,
    const std::string& request, std::chrono::milliseconds patience) {
  if (app_id.empty() || app_id.find('/') != std::string::npos || app_id[0] == '.') {
    return fail("invalid application id");
  }
  if (request.size() > kMaxRequest) return fail("the request is too long");
  // A relaunch's predecessor may have handed its claim over, in either folder.
  for (const auto* candidate : {&folder, &private_folder}) {
    if (auto handed = take_handed_over(*candidate / (app_id + ".lock"),
                                       *candidate / (app_id + ".socket"))) {
      unsetenv(std::string(kHandOverVariable).c_str());
      return handed;
    }
  }
  unsetenv(std::string(kHandOverVariable).c_str());  // for children: the claim is not theirs
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (const auto* candidate : {&folder, &private_folder}) {
    auto attempt = Claim::in(*candidate, app_id, request, deadline);
    if (auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&attempt)) return std::move(*lock);
    if (std::holds_alternative<Delivered>(attempt)) return Delivered{};
    if (auto* error = std::get_if<Error>(&attempt)) return tl::unexpected(std::move(*error));
  }
  return fail("no folder of the user's own for the instance lock");
}

std::unique_ptr<InstanceLock> InstanceLock::take_handed_over(const fs::path& lock_path,
                                                             const fs::path& socket_path) {
  const std::string name(kHandOverVariable);
  const char* found = std::getenv(name.c_str());
  if (!found) return nullptr;
  const std::string value = found;
  int lock = -1;
  int socket_fd = -1;
  char end = 0;
  if (std::sscanf(value.c_str(), "%d,%d%c", &lock, &socket_fd, &end) != 2 || lock < 3 ||
      socket_fd < 3) {
    return nullptr;
  }
  // Only descriptors that really are this claim's lock and socket are taken.
  struct stat held {};
  struct stat named {};
  struct stat socket_info {};
  sockaddr_un bound{};
  socklen_t length = sizeof(bound);
  const auto address = address_of(socket_path);
  if (fstat(lock, &held) != 0 || stat(lock_path.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino ||
      fstat(socket_fd, &socket_info) != 0 || !S_ISSOCK(socket_info.st_mode) ||
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || !address ||
      std::strcmp(bound.sun_path, address->sun_path) != 0 ||
      flock(lock, LOCK_EX | LOCK_NB) != 0) {
    return nullptr;
  }
  fcntl(lock, F_SETFD, FD_CLOEXEC);
  fcntl(socket_fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<InstanceLock>(new InstanceLock(lock, socket_fd, socket_path));
}

Result<void> InstanceLock::hand_over() {
  if (m_lock < 0 || m_socket < 0) return fail("no instance claim is held");
  // New descriptors, without close-on-exec; this object's own close as before.
  const int lock = dup(m_lock);
  const int socket_fd = lock < 0 ? -1 : dup(m_socket);
  if (socket_fd < 0) {
    const int error = errno;
    if (lock >= 0) close(lock);
    return fail(format("cannot hand the instance claim over: {}", std::strerror(error)));
  }
  setenv(std::string(kHandOverVariable).c_str(), format("{},{}", lock, socket_fd).c_str(), 1);
  close(m_socket);
  close(m_lock);
  m_socket = m_lock = -1;
  return {};
}

InstanceLock::~InstanceLock() { release(); }

std::vector<std::string> InstanceLock::take_requests() {
  std::vector<std::string> requests;
  if (m_socket < 0) return requests;
  std::string buffer(kMaxRequest, '\0');
  for (;;) {
    auto got = recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    requests.emplace_back(buffer.data(), static_cast<std::size_t>(got));
  }
  return requests;
}

void InstanceLock::release() {
  // The socket goes first: a process that finds the lock free must not find an old socket.
  if (m_socket >= 0) {
    unlink(m_socket_path.c_str());
    close(m_socket);
    m_socket = -1;
  }
  if (m_lock >= 0) {
    close(m_lock);
    m_lock = -1;
  }
}

}  // namespace ombrel::process
