// One instance per user session where no session bus can be reached: a lock file and a datagram
// socket in a folder of the user's own (`<app id>.lock`, `<app id>.socket`). The primary holds
// the lock and reads the socket; a later process finds the lock taken and sends its request
// (a short text, such as a startup-notification id) to the socket instead.
//
// Only the user's own files are used: the folder must belong to the user and be writable by
// nobody else, and the lock and the socket must belong to the user too. Otherwise another user
// could hold the lock first and take every later launch's request.
//
// Any thread, one object at a time. Failures are `Result` errors with fixed texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::process {

class InstanceLock {
 public:
  // The request reached the process that holds the lock.
  struct Delivered {};

  // Takes the lock in `folder`, or delivers `request` to its holder. Where `folder`, its lock
  // or its socket is not the user's alone, `private_folder` serves instead; either is created,
  // for the user alone, when missing. A holder that is starting or leaving may not listen yet:
  // the claim is tried again for `patience`, then fails with "the running instance does not
  // answer".
  [[nodiscard]] static Result<std::variant<std::unique_ptr<InstanceLock>, Delivered>> claim(
      const std::filesystem::path& folder, const std::filesystem::path& private_folder,
      const std::string& app_id, const std::string& request,
      std::chrono::milliseconds patience = std::chrono::seconds(5));

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Readable when a request has arrived; watch it in the event loop.
  int socket_fd() const { return m_socket; }
  // The requests that arrived since the last call, oldest first; never blocks.
  std::vector<std::string> take_requests();
  // Lets the lock go: the next claim is the primary, even while this process lives on.
  void release();

 private:
  struct Claim;
  InstanceLock(int lock, int socket, std::filesystem::path socket_path)
      : m_lock(lock), m_socket(socket), m_socket_path(std::move(socket_path)) {}

  int m_lock;
  int m_socket;
  std::filesystem::path m_socket_path;
};

}  // namespace ombrel::process
