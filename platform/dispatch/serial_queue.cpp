#include "platform/dispatch/serial_queue.h"

#include <pthread.h>

namespace platform::dispatch {

SerialQueue::SerialQueue(const std::string& name) : thread_([this] { run(); }) {
  // A failure to name the thread only costs its name in a debugger.
  pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::post(Task task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock l(lock_);
      wake_.wait(l, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace platform::dispatch
