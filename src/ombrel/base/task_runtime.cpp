#include "ombrel/base/task_runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ombrel::tasks {
namespace {

// How long a worker with nothing to do stays: a burst's extra workers go once it is over.
constexpr auto kIdleLinger = std::chrono::seconds(2);

class Pool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (m_idle < m_queue.size()) {
      // Without a new thread the task waits for a busy worker: the process is out of threads.
      try {
        std::thread([this] { work(); }).detach();
      } catch (const std::system_error&) {
      }
    }
    lock.unlock();
    m_wake.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      ++m_idle;
      const bool woken = m_wake.wait_for(lock, kIdleLinger, [&] { return !m_queue.empty(); });
      --m_idle;
      if (!woken) return;
      auto task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the lock is taken again
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_idle = 0;
};

// Never destroyed: detached workers may still run while the process exits.
Pool& pool() {
  static Pool* instance = new Pool();
  return *instance;
}

}  // namespace

void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }

}  // namespace ombrel::tasks
