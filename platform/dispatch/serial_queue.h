// A serial queue: tasks run one after another, in the order posted, on a thread of its
// own. The bridge feeds remote output into its surface here, never on the main queue:
// the core's feed may wait for the main thread's next tick, which a feed on the main
// thread would never let come.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform::dispatch {

class SerialQueue {
 public:
  using Task = std::function<void()>;
  // `name` is the thread's name (at most 15 bytes are kept).
  explicit SerialQueue(const std::string& name);
  // Runs what is still queued, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Thread-safe.
  void post(Task task);
  // Whether the calling thread is the queue's own.
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::dispatch
