// The buffer a download is received into, with its signature check running beside it: each
// chunk is appended by the receiving thread, and a thread of its own digests what has arrived, so
// that the receiver never waits for the digest and little of it is left after the last byte.
// One receiving thread; `finish` joins the digest thread and gives the verdict. Failures are
// the `StreamVerifier`'s errors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "plugins/updater/signature.h"

namespace ombrel::updater {

class VerifiedDownload {
 public:
  explicit VerifiedDownload(StreamVerifier verifier);
  VerifiedDownload(const VerifiedDownload&) = delete;
  VerifiedDownload& operator=(const VerifiedDownload&) = delete;
  ~VerifiedDownload();

  // Room for `size` bytes, so that the buffer does not move while it grows.
  void reserve(std::size_t size);
  std::size_t size() const { return m_buffer.size(); }
  void append(std::span<const std::uint8_t> chunk);
  // Waits for the digest of everything appended and checks the signature.
  [[nodiscard]] Result<void> finish();
  std::vector<std::uint8_t> take() { return std::move(m_buffer); }

 private:
  void digest_loop();
  void stop_digest();

  StreamVerifier m_verifier;
  std::vector<std::uint8_t> m_buffer;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::size_t m_published = 0;  // bytes the digest thread may read
  std::size_t m_digested = 0;
  bool m_done = false;
  std::thread m_digest_thread;
};

}  // namespace ombrel::updater
