// Running programs: to completion with collected output (`run_to_completion`), or as a child
// whose standard output and error arrive as events through a queue that holds one event, so
// that a slow consumer stops the reader threads and, through the pipes, the child. Each child
// has an output reader, an error reader and a waiter thread; `Terminated` is always its last
// event. Any thread. Starting fails with the system's text, or nul.h's for text holding a NUL
// byte; a thread that cannot be started stops the program ("failed to spawn thread").
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "plugins/shell/command.h"

namespace ombrel::shell {

inline constexpr std::size_t kReadBufferSize = 8192;

struct TerminatedPayload {
  std::optional<std::int32_t> code;    // set when the child exited
  std::optional<std::int32_t> signal;  // set when a signal ended it
};

struct CommandEvent {
  enum class Kind { Stderr, Stdout, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string data;  // the bytes of Stdout and Stderr, the text of Error
  TerminatedPayload terminated;
};

// Longer lines reach the page in pieces of at most this size, so that no line holds the reader
// without bound and the page's pace reaches the child within a line too.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

// Splits buffered output into lines: at the first "\n" of what is buffered or, when there is
// none, at the first "\r"; the terminator stays in the line. A line that reaches `max_line`
// bytes with neither is delivered in pieces of at most `max_line` bytes, which end on a UTF-8
// character boundary when `utf8` is set. Each byte is looked at once for each terminator.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = kMaxLineBytes, bool utf8 = false)
      : m_max_line(max_line), m_utf8(utf8) {}
  void push(std::string_view bytes);
  std::optional<std::string> next();
  // What is left once the input has ended.
  std::optional<std::string> finish();
  // The bytes pushed and not yet delivered.
  std::size_t buffered() const { return m_buffer.size() - m_start; }

 private:
  std::string take(std::size_t end);
  std::size_t piece_end() const;

  const std::size_t m_max_line;
  const bool m_utf8;
  std::string m_buffer;
  std::size_t m_start = 0;
  // Where the searches for each terminator stopped: neither occurs in [m_start, these).
  std::size_t m_newline_scanned = 0;
  std::size_t m_return_scanned = 0;
};

struct Completed {
  TerminatedPayload status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `command` with its input at end, collecting everything it writes up to
// kMaxCollectedOutput; waits without limit.
[[nodiscard]] Result<Completed> run_to_completion(const Command& command);

// What may wait to be written to one child's input: a page that does not await its writes to a
// child that does not read would otherwise hold any amount. Each write also counts a little, so
// that empty writes are bounded too.
inline constexpr std::size_t kMaxQueuedInput = 16 * 1024 * 1024;
inline constexpr std::size_t kQueuedWriteCost = 64;
inline constexpr std::string_view kInputQueueFull =
    "the child's input queue is full (16 MiB not yet written): await earlier writes";

// `execute` collects at most this much output, both streams together; a program that writes more
// is killed, and the call fails with kOutputTooLarge.
inline constexpr std::size_t kMaxCollectedOutput = 64 * 1024 * 1024;
inline constexpr std::string_view kOutputTooLarge =
    "the program wrote more than 64 MiB of output: spawn it to stream its output instead";

// The running child and the write end of its input. Writes are queued and done in order on the
// task runtime; past kMaxQueuedInput a write fails at once with kInputQueueFull. `kill` ends the
// child with SIGKILL unless it has already been reaped.
class CommandChild : public std::enable_shared_from_this<CommandChild> {
 public:
  CommandChild(pid_t pid, int stdin_fd);
  ~CommandChild();
  CommandChild(const CommandChild&) = delete;
  CommandChild& operator=(const CommandChild&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }
  // Writes every byte, off the calling thread, after the writes queued before it; `done` gets
  // the outcome (the system's text on failure, such as a broken pipe, or kInputQueueFull at
  // once, on the calling thread).
  void write(std::string bytes, std::function<void(Result<void>)> done);
  [[nodiscard]] Result<void> kill();

  // Called by the waiter once the child has ended and before it is reaped, so that a later kill
  // never reaches a process that reused the id.
  void mark_ended();

 private:
  void drain_writes();

  const pid_t m_pid;
  const int m_stdin;
  std::mutex m_mutex;
  bool m_ended = false;
  struct PendingWrite {
    std::string bytes;
    std::function<void(Result<void>)> done;
  };
  std::deque<PendingWrite> m_writes;
  std::size_t m_queued = 0;  // the cost of the writes not yet done, the current one included
  bool m_writing = false;
};

// The queue of a child's events: holds one event; a sender waits while it is taken up. Closed
// once its three threads have ended.
class EventQueue {
 public:
  explicit EventQueue(int senders) : m_senders(senders) {}
  void send(CommandEvent event);
  void sender_done();
  // The next event, or nothing once the queue is closed and empty.
  std::optional<CommandEvent> receive();
  // As `receive`, but waits at most `timeout`; `closed` tells the two kinds of nothing apart.
  struct Received {
    std::optional<CommandEvent> event;
    bool closed = false;
  };
  Received receive_for(std::chrono::microseconds timeout);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<CommandEvent> m_slot;
  int m_senders;
};

struct SpawnedChild {
  std::shared_ptr<EventQueue> events;
  std::shared_ptr<CommandChild> child;
};

// How a child's output is cut into events: chunks as read (at most 8,192 bytes), or lines.
enum class Framing { Chunks, Lines, Utf8Lines };

// Starts `command` with three pipes and its reader and waiter threads.
[[nodiscard]] Result<SpawnedChild> spawn(const Command& command, Framing framing);

}  // namespace ombrel::shell
