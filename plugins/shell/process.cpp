/*
 * Runs a command to completion or as a streamed child. Both ways begin in start, which makes the
 * pipes and spawns the program, and both see its end through wait_ended before reaping it. For a
 * streamed child, two reader threads feed a one-event queue and a waiter thread adds the closing
 * event, while CommandChild owns the input pipe and writes to it from one task at a time. The
 * process id is valid only until the reaping, so the waiter marks the child as ended first.
 */
#include "plugins/shell/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ombrel/base/fatal.h"
#include "ombrel/base/task_runtime.h"
#include "ombrel/process/spawn.h"
#include "plugins/shell/nul.h"

namespace ombrel::shell {
namespace {

tl::unexpected<Error> system_error(int code) { return fail(std::strerror(code)); }

using process::Fd;
using process::make_pipe;
using process::Pipe;

struct Started {
  pid_t pid = 0;
  Fd stdin_write, stdout_read, stderr_read;
};

// Starts the child with pipes for output and error, and a pipe or nothing for its input.
Result<Started> start(const Command& command, bool input_pipe) {
  OMBREL_TRY(refuse_nul(command));
  auto out = OMBREL_TRY(make_pipe());
  auto err = OMBREL_TRY(make_pipe());
  Pipe in;
  if (input_pipe) in = OMBREL_TRY(make_pipe());

  process::SpawnRequest request;
  request.argv.push_back(command.program);
  request.argv.insert(request.argv.end(), command.args.begin(), command.args.end());
  std::vector<std::string> entries;
  for (const auto& [name, value] : command.env) entries.push_back(name + "=" + value);
  request.env = process::environment_with(entries, command.clear_env);
  request.cwd = command.cwd;
  request.stdio = {input_pipe ? in.read.get() : process::kNullStream, out.write.get(),
                   err.write.get()};

  Started started;
  started.pid = OMBREL_TRY(process::spawn(request));
  // Only this side's ends are moved out. End of file reaches a reader once every copy of the write
  // end is closed, so an output write end kept in Started would leave it waiting for ever.
  started.stdin_write = std::move(in.write);
  started.stdout_read = std::move(out.read);
  started.stderr_read = std::move(err.read);
  return started;
}

TerminatedPayload payload_of(const siginfo_t& info) {
  TerminatedPayload payload;
  // An exit with status 3 gives code 3; a child ended by SIGKILL gives signal 9, since si_status
  // then holds the signal number.
  if (info.si_code == CLD_EXITED) {
    payload.code = info.si_status;
  } else {
    payload.signal = info.si_status;
  }
  return payload;
}

// Waits for `pid` to end without reaping it.
Result<siginfo_t> wait_ended(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child as a zombie, which keeps its id from being reused until
  // wait_for collects it.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return system_error(errno);
  }
  return info;
}

// Writes every byte; a closed pipe is an EPIPE error instead of a signal that ends the process.
Result<void> write_all(int fd, std::string_view bytes) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocks SIGPIPE for this thread only; one raised by the write below stays pending, where
  // sigtimedwait can take it.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == EPIPE) {
    // Take the pending signal before unblocking it.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error) return system_error(error);
  return {};
}

template <class Fn>
void start_thread(Fn fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

// Both readers end before the waiter goes on, so that `Terminated` is the last event.
class ReaderGate {
 public:
  void reader_done() {
    std::lock_guard lock(m_mutex);
    --m_readers;
    m_changed.notify_all();
  }
  void wait_readers() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_readers == 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Must equal the number of read_output threads that spawn starts; were it higher, wait_readers
  // would never return.
  int m_readers = 2;
};

void read_output(Fd fd, CommandEvent::Kind kind, Framing framing, EventQueue& queue) {
  auto send = [&](std::string data) { queue.send(CommandEvent{kind, std::move(data), {}}); };
  const bool raw = framing == Framing::Chunks;
  LineSplitter lines(kMaxLineBytes, framing == Framing::Utf8Lines);
  std::array<char, kReadBufferSize> buffer;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      queue.send(CommandEvent{CommandEvent::Kind::Error, std::strerror(errno), {}});
      return;
    }
    if (got == 0) break;
    if (raw) {
      send(std::string(buffer.data(), static_cast<std::size_t>(got)));
      continue;
    }
    lines.push({buffer.data(), static_cast<std::size_t>(got)});
    while (auto line = lines.next()) send(std::move(*line));
  }
  if (auto last = lines.finish()) send(std::move(*last));
}

}  // namespace

void LineSplitter::push(std::string_view bytes) {
  // Delivered bytes go once they are half of what is held, so each byte moves a bounded number
  // of times however the reads fall.
  if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
    m_buffer.erase(0, m_start);
    m_newline_scanned -= m_start;
    m_return_scanned -= m_start;
    m_start = 0;
  }
  m_buffer.append(bytes);
}

std::string LineSplitter::take(std::size_t end) {
  std::string line = m_buffer.substr(m_start, end - m_start);
  m_start = end;
  // A search position can lag behind the new start, as the one for "\r" does while newlines are
  // found. push subtracts m_start from both, so neither may be smaller.
  m_newline_scanned = std::max(m_newline_scanned, m_start);
  m_return_scanned = std::max(m_return_scanned, m_start);
  return line;
}

std::size_t LineSplitter::piece_end() const {
  const std::size_t end = m_start + m_max_line;
  if (!m_utf8) return end;
  // Back off to the first byte of the character that the cut would split; bytes that are not
  // UTF-8 there are cut where they fall.
  const auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(m_buffer[i]) & 0xC0) == 0x80;
  };
  // With a limit of 4 and "abc" before a two-byte character, byte 4 is a continuation byte and
  // byte 3 is not, so the piece is "abc". The m_start bound keeps the piece from being empty.
  for (std::size_t back = 0; back < 4 && end - back > m_start; ++back) {
    if (!continuation(end - back)) return end - back;
  }
  return end;
}

std::optional<std::string> LineSplitter::next() {
  const auto find = [&](char terminator, std::size_t& scanned) {
    const auto found = m_buffer.find(terminator, scanned);
    scanned = found == std::string::npos ? m_buffer.size() : found;
    return found;
  };
  auto end = find('\n', m_newline_scanned);
  if (end == std::string::npos) end = find('\r', m_return_scanned);
  // With a limit of 4, "ab\n" fits, as the terminator counts; "abcdef\n" is 7 bytes and goes out
  // as "abcd", then "ef\n".
  if (end != std::string::npos && end + 1 - m_start <= m_max_line) return take(end + 1);
  if (end != std::string::npos || buffered() > m_max_line) return take(piece_end());
  return std::nullopt;
}

// Called after next has returned nothing, so the rest holds no terminator: "ab\ncd" leaves "cd".
std::optional<std::string> LineSplitter::finish() {
  if (m_start == m_buffer.size()) return std::nullopt;
  std::string rest = take(m_buffer.size());
  m_buffer.clear();
  m_start = m_newline_scanned = m_return_scanned = 0;
  return rest;
}

Result<Completed> run_to_completion(const Command& command) {
  auto started = OMBREL_TRY(start(command, false));
  Completed completed;
  std::array<pollfd, 2> fds{
      {{started.stdout_read.get(), POLLIN, 0}, {started.stderr_read.get(), POLLIN, 0}}};
  std::array<std::string*, 2> into{&completed.stdout_bytes, &completed.stderr_bytes};
  std::array<char, 65536> buffer;
  int open = 2;
  int error = 0;
  bool too_large = false;
  while (open > 0 && error == 0 && !too_large) {
    // Both streams are polled together: reading one to its end first could block for ever while
    // the child waits on the other's full pipe.
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buffer.data(), static_cast<std::size_t>(got));
      // Exactly 64 MiB still passes; the kill needs at least one byte more.
      too_large =
          completed.stdout_bytes.size() + completed.stderr_bytes.size() > kMaxCollectedOutput;
    }
  }
  // Nobody reads its output any more: it could wait on a full pipe for ever.
  if (too_large || error) ::kill(started.pid, SIGKILL);
  auto ended = wait_ended(started.pid);
  (void)process::wait_for(started.pid);
  if (too_large) return fail(std::string(kOutputTooLarge));
  if (error) return system_error(error);
  const auto status = OMBREL_TRY(std::move(ended));
  completed.status = payload_of(status);
  return completed;
}

CommandChild::CommandChild(pid_t pid, int stdin_fd) : m_pid(pid), m_stdin(stdin_fd) {}

// Closing the pipe gives the child end of input. A running drain task holds a handle of its own,
// so the descriptor outlives its writes.
CommandChild::~CommandChild() {
  if (m_stdin >= 0) ::close(m_stdin);
}

void CommandChild::write(std::string bytes, std::function<void(Result<void>)> done) {
  std::unique_lock lock(m_mutex);
  const std::size_t cost = bytes.size() + kQueuedWriteCost;
  // m_queued never exceeds kMaxQueuedInput, so the subtraction cannot wrap. An empty write costs
  // 64, so at most 262,144 of them can wait.
  if (cost > kMaxQueuedInput - m_queued) {
    // `done` may call write again, which would deadlock on a mutex still held here.
    lock.unlock();
    done(fail(std::string(kInputQueueFull)));
    return;
  }
  m_queued += cost;
  m_writes.push_back({std::move(bytes), std::move(done)});
  // The running drain task takes this write too; a second task could mix up the order of the
  // bytes.
  if (m_writing) return;
  m_writing = true;
  tasks::spawn([self = shared_from_this()] { self->drain_writes(); });
}

void CommandChild::drain_writes() {
  for (;;) {
    PendingWrite next;
    {
      std::lock_guard lock(m_mutex);
      // The queue and m_writing are checked and changed under one lock, so a write arriving now is
      // either seen here or starts a new task.
      if (m_writes.empty()) {
        m_writing = false;
        return;
      }
      next = std::move(m_writes.front());
      m_writes.pop_front();
    }
    // The lock is not held: this can block on a child that does not read, and kill must still get
    // through.
    auto written = write_all(m_stdin, next.bytes);
    {
      std::lock_guard lock(m_mutex);
      m_queued -= next.bytes.size() + kQueuedWriteCost;
    }
    next.done(std::move(written));
  }
}

Result<void> CommandChild::kill() {
  // The lock covers both the check and the signal, so mark_ended, and the reaping after it, cannot
  // slip in between. Killing an ended child counts as success.
  std::lock_guard lock(m_mutex);
  if (m_ended) return {};
  if (::kill(m_pid, SIGKILL) != 0) return system_error(errno);
  return {};
}

void CommandChild::mark_ended() {
  std::lock_guard lock(m_mutex);
  m_ended = true;
}

void EventQueue::send(CommandEvent event) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_slot; });
  m_slot = std::move(event);
  // Senders and receivers wait on the same condition variable; waking just one could pick a thread
  // that cannot go on.
  m_changed.notify_all();
}

void EventQueue::sender_done() {
  std::lock_guard lock(m_mutex);
  --m_senders;
  m_changed.notify_all();
}

std::optional<CommandEvent> EventQueue::receive() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_slot || m_senders == 0; });
  // The slot is looked at before the sender count, so an event left by the last sender is still
  // delivered.
  if (!m_slot) return std::nullopt;
  auto event = std::move(*m_slot);
  m_slot.reset();
  m_changed.notify_all();
  return event;
}

EventQueue::Received EventQueue::receive_for(std::chrono::microseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_slot || m_senders == 0; });
  // Nothing with `closed` false means the time ran out. An event comes with `closed` false even
  // when it is the last; the next call reports the close.
  if (!m_slot) return {std::nullopt, m_senders == 0};
  Received received{std::move(*m_slot)};
  m_slot.reset();
  m_changed.notify_all();
  return received;
}

Result<SpawnedChild> spawn(const Command& command, Framing framing) {
  auto started = OMBREL_TRY(start(command, true));
  // Two readers and the waiter, each of which calls sender_done once.
  auto queue = std::make_shared<EventQueue>(3);
  auto child = std::make_shared<CommandChild>(started.pid, started.stdin_write.release());
  auto gate = std::make_shared<ReaderGate>();
  for (auto stream : {std::pair{&started.stdout_read, CommandEvent::Kind::Stdout},
                      std::pair{&started.stderr_read, CommandEvent::Kind::Stderr}}) {
    start_thread(
        [fd = std::move(*stream.first), kind = stream.second, framing, queue, gate]() mutable {
          read_output(std::move(fd), kind, framing, *queue);
          gate->reader_done();
          queue->sender_done();
        });
  }
  // Weak: the handle, and with it the input pipe, goes when the registry lets go of it.
  start_thread([pid = started.pid, weak = std::weak_ptr(child), queue, gate] {
    auto ended = wait_ended(pid);
    // Must come before the reaping below, while the id still belongs to this child. The handle is
    // let go at the end of the statement, so the waiter does not keep the input pipe open.
    if (auto child = weak.lock()) child->mark_ended();
    // Reaping comes before the wait for the readers, so a slow receiver delays the last event but
    // leaves no zombie meanwhile.
    if (ended) (void)process::wait_for(pid);
    gate->wait_readers();
    if (ended) {
      queue->send(CommandEvent{CommandEvent::Kind::Terminated, {}, payload_of(*ended)});
    } else {
      queue->send(CommandEvent{CommandEvent::Kind::Error, ended.error().message, {}});
    }
    queue->sender_done();
  });
  return SpawnedChild{std::move(queue), std::move(child)};
}

}  // namespace ombrel::shell
