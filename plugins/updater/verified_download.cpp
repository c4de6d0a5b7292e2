#include "plugins/updater/verified_download.h"

#include <algorithm>

namespace ombrel::updater {

VerifiedDownload::VerifiedDownload(StreamVerifier verifier) : m_verifier(std::move(verifier)) {
  if (m_verifier.wants_pieces()) m_digest_thread = std::thread([this] { digest_loop(); });
}

VerifiedDownload::~VerifiedDownload() { stop_digest(); }

void VerifiedDownload::reserve(std::size_t size) {
  std::unique_lock lock(m_lock);
  // The digest thread reads the buffer outside the lock: it may move only once all is digested.
  m_changed.wait(lock, [&] { return m_digested == m_published; });
  // No huge-page hint: where the kernel defragments for it on demand, a fault could stall the
  // transfer for a fifth of a second.
  m_buffer.reserve(size);
}

void VerifiedDownload::append(std::span<const std::uint8_t> chunk) {
  if (m_buffer.size() + chunk.size() > m_buffer.capacity()) {
    reserve(std::max(m_buffer.size() + chunk.size(), m_buffer.capacity() * 2));
  }
  m_buffer.insert(m_buffer.end(), chunk.begin(), chunk.end());
  if (!m_digest_thread.joinable()) return;
  {
    std::lock_guard lock(m_lock);
    m_published = m_buffer.size();
  }
  m_changed.notify_all();
}

void VerifiedDownload::digest_loop() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [&] { return m_done || m_digested < m_published; });
    if (m_digested == m_published) return;  // done, and nothing left
    const std::size_t from = m_digested;
    const std::size_t to = m_published;
    lock.unlock();
    m_verifier.update(std::span(m_buffer.data() + from, to - from));
    lock.lock();
    m_digested = to;
    m_changed.notify_all();
  }
}

void VerifiedDownload::stop_digest() {
  if (!m_digest_thread.joinable()) return;
  {
    std::lock_guard lock(m_lock);
    m_done = true;
  }
  m_changed.notify_all();
  m_digest_thread.join();
}

Result<void> VerifiedDownload::finish() {
  stop_digest();
  return m_verifier.finish(m_buffer);
}

}  // namespace ombrel::updater
