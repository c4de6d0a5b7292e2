// One instance per user session where no session bus can be reached: a lock file and a datagram
// socket in a folder of the user's own (`<app id>.lock`, `<app id>.socket`). The primary holds
// the lock and reads the socket; a later process finds the lock taken and sends its request
// (a short text, such as a startup-notification id) to the socket instead.
//
// Only the user's own files are used: the folder must belong to the user and be writable by
// nobody else, and the lock and the socket must belong to the user too. Otherwise another user
// could hold the lock first and take every later launch's request.
//
// The claim can pass to a program this one starts (a relaunch after an update) without a moment
// where a third launch could take it: the lock and the socket stay open in the successor, which
// takes them over in `claim`; requests sent meanwhile wait in the socket for it.
//
// Any thread, one object at a time. Failures are `Result` errors with fixed texts.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::process {

// Names the handed-over descriptors ("<lock>,<socket>") in the successor's environment.
inline constexpr std::string_view kHandOverVariable = "OMBREL_INSTANCE_HANDOVER";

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
  // Lets this object go, but not the claim: the lock and the socket stay open, inherited by
  // what this process starts or executes next, under the descriptors the environment variable
  // kHandOverVariable names from now on. Once this process and every holder have ended without
  // a successor taking them over, the claim is free again.
  [[nodiscard]] Result<void> hand_over();

 private:
  struct Claim;
  InstanceLock(int lock, int socket, std::filesystem::path socket_path)
      : m_lock(lock), m_socket(socket), m_socket_path(std::move(socket_path)) {}
  // The claim a predecessor handed over for these paths, if any.
  static std::unique_ptr<InstanceLock> take_handed_over(const std::filesystem::path& lock_path,
                                                        const std::filesystem::path& socket_path);

  int m_lock;
  int m_socket;
  std::filesystem::path m_socket_path;
};

}  // namespace ombrel::process
