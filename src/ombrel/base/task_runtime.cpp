#include "ombrel/base/task_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ombrel::tasks {
namespace {

class Pool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (m_idle < m_queue.size()) {
      std::thread([this] { work(); }).detach();
    }
    lock.unlock();
    m_wake.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      ++m_idle;
      m_wake.wait(lock, [&] { return !m_queue.empty(); });
      --m_idle;
      auto task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      task();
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
