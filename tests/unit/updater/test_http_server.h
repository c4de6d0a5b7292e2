// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread, one connection at a
// time, every response closes its connection. Responses come from a handler; the requests are
// recorded. Bounded: only loopback, 64 KiB of request head, a 5 s read limit per connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnek_test {

// Holds the request head only; a body is not kept. Header names keep their case and order, and
// repeated headers stay separate entries.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const {
    // Returns the first match. The four-iterator std::equal also compares lengths, so "Host" does
    // not match "Hostname".
    for (const auto& [key, value] : headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

// If several kinds of body are set, an opened file wins over chunked, and chunked over a plain
// body. The reason is not derived from the status, so a handler that changes one sets the other
// too.
struct TestResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Without an explicit Content-Length header one is added, unless this is false (the body then
  // ends when the connection closes).
  bool add_content_length = true;
  // Writes the body in pieces of this size with a short pause between them (0: at once).
  std::size_t piece_size = 0;
  // Sends the body with chunked transfer coding, one chunk per piece (no Content-Length added).
  bool chunked = false;
  // Serves this file as the body instead (sendfile), with its Content-Length.
  std::string file;
  // After the body: close normally, send nothing more until the client gives up, or reset.
  enum class Then { Close, Stall, Reset } then = Then::Close;
};

// Listens from the end of the constructor until the destructor. The handler runs on the server
// thread: what it captures must outlive the server, and state it shares with a test needs care
// while requests are under way.
class TestHttpServer {
 public:
  using Handler = std::function<TestResponse(const RecordedRequest&)>;

  explicit TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The port stays 0, so the kernel picks a free one and servers can run side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 16) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    // Reads back the port the kernel chose, which url() needs.
    socklen_t length = sizeof(address);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // A second descriptor for poll, which lets the destructor wake a thread that is waiting for
    // connections.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("test server pipe");
    // Started last, because serve() and the handler use the descriptors and the port set above.
    m_thread = std::thread([this] { serve(); });
  }

  ~TestHttpServer() {
    // One byte ends the poll in serve(). The join comes before the closes so that the thread
    // cannot use a descriptor that is already closed. A connection in progress is finished first,
    // so this may wait.
    char byte = 0;
    (void)!::write(m_stop[1], &byte, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
  }

  // The thread holds this and the object owns its descriptors, so a copy would close them twice.
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path_and_query);
  }

  std::vector<RecordedRequest> requests() const {
    // Returns a copy, as the server thread may append at any moment. A request is recorded before
    // it is answered, so a client that has its response will find its request here.
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

  // A loopback port on which nothing listens (connections are refused).
  static std::uint16_t closed_port() {
    // Binds to port 0 to learn a free port, never listens on it, and closes it again.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
  }

 private:
  void serve() {
    while (true) {
      pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
      // No timeout: the thread sleeps until a connection or the stop byte comes. An interrupted
      // poll is tried again.
      if (::poll(fds, 2, -1) < 0) continue;
      // Tested before accepting, so connections still queued at shutdown are dropped.
      if (fds[1].revents) return;
      int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The limit applies to each receive and each send. Without it a silent client would block
      // this single thread, and with it the destructor.
      timeval limit{5, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
      // Every return path of handle() leaves the close to this loop. For a response without a
      // length, that close is what ends the body.
      handle(connection);
      ::close(connection);
    }
  }

  void handle(int connection) {
    std::string head;
    char buffer[4096];
    // Searches the whole head each time, since the blank line may be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
      ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
      // A closed connection, an error or a timeout ends here, with nothing recorded or answered.
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t space1 = request_line.find(' ');
    // "GET /a HTTP/1.1" has spaces at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters from
    // 4, "/a".
    std::size_t space2 = request_line.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return;
    request.method = request_line.substr(0, space1);
    request.target = request_line.substr(space1 + 1, space2 - space1 - 1);
    std::size_t at = line_end + 2;
    while (true) {
      std::size_t end = head.find("\r\n", at);
      // A line end right at the start of a line is the blank line that closes the head.
      if (end == std::string::npos || end == at) break;
      std::string line = head.substr(at, end - at);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Leading spaces are dropped; a value of nothing but spaces becomes empty.
        std::size_t value_start = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon), value_start == std::string::npos
                                                                ? ""
                                                                : line.substr(value_start));
      }
      at = end + 2;
    }
    {
      // The lock ends with this block, before the handler runs, so a handler may call requests()
      // without deadlock.
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    TestResponse response = m_handler(request);
    respond(connection, response);
    if (response.then == TestResponse::Then::Stall) {
      // Returns when the client closes or sends more, at the latest after 30 s. Other clients wait
      // meanwhile.
      pollfd gone{connection, POLLIN, 0};
      ::poll(&gone, 1, 30'000);
    } else if (response.then == TestResponse::Then::Reset) {
      // With a linger time of zero, the close in serve() sends a reset instead of an orderly end.
      linger abort{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
  }

  static bool send_all(int connection, const char* data, std::size_t size) {
    // send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
    // vanished client into an error; otherwise SIGPIPE would end the test process.
    while (size > 0) {
      ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  static void respond(int connection, const TestResponse& response) {
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    // Set when the handler gives its own Content-Length in any case, so that a deliberately wrong
    // length goes out alone.
    bool has_length = false;
    for (const auto& [name, value] : response.headers) {
      head += name + ": " + value + "\r\n";
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower == "content-length") has_length = true;
    }
    int file = -1;
    off_t file_size = 0;
    if (!response.file.empty()) {
      file = ::open(response.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (file >= 0 && ::fstat(file, &info) == 0) file_size = info.st_size;
      head += "Content-Length: " + std::to_string(file_size) + "\r\n";
    } else if (response.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (!has_length && response.add_content_length) {
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!send_all(connection, head.data(), head.size())) return;
    if (file >= 0) {
      // sendfile moves offset forward itself, so a partial transfer resumes where it stopped.
      off_t offset = 0;
      while (offset < file_size) {
        if (::sendfile(connection, file, &offset, static_cast<std::size_t>(file_size - offset)) <=
            0) {
          break;
        }
      }
      ::close(file);
      return;
    }
    if (response.chunked) {
      // Without a piece size the whole body is one chunk. An empty body makes this 0, but then the
      // loop does not run.
      std::size_t piece = response.piece_size ? response.piece_size : response.body.size();
      for (std::size_t at = 0; at < response.body.size(); at += piece) {
        std::size_t length = std::min(piece, response.body.size() - at);
        char size_line[32];
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        int size_length = std::snprintf(size_line, sizeof(size_line), "%zx\r\n", length);
        std::string chunk(size_line, static_cast<std::size_t>(size_length));
        chunk.append(response.body, at, length).append("\r\n");
        if (!send_all(connection, chunk.data(), chunk.size())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // The zero-size chunk ends the body; without it the client would see a truncated response.
      send_all(connection, "0\r\n\r\n", 5);
      return;
    }
    if (response.piece_size == 0) {
      send_all(connection, response.body.data(), response.body.size());
      return;
    }
    // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
    for (std::size_t at = 0; at < response.body.size(); at += response.piece_size) {
      std::size_t length = std::min(response.piece_size, response.body.size() - at);
      if (!send_all(connection, response.body.data() + at, length)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Handler m_handler;
  int m_listener = -1;
  int m_stop[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::thread m_thread;
  // Guards m_requests, and is mutable so that the const requests() can lock it.
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
};

}  // namespace varnek_test
