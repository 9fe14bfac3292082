// The chunks of a session's output that the surface's writer has put into the terminal and
// the main thread has not heard of yet. The writer adds each chunk it wrote and posts a
// main-queue job only when none is on its way; that job hears of every chunk added until
// it runs, in order. The main thread then wakes once for a burst of chunks instead of once
// a chunk.
//
//   if (chunks->add(chunk)) queue->post([chunks] { chunks->drain(noteEach); });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmoterm::ssh {

class WrittenChunks {
 public:
  // The writer's thread. True when no job is on its way for the chunks (the caller posts
  // one).
  bool add(std::shared_ptr<const std::string> chunk);
  // The main thread: calls `each` with every chunk added so far, in order; the next add
  // asks for a job again.
  void drain(const std::function<void(const std::string&)>& each);

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<const std::string>> chunks_;
  std::vector<std::shared_ptr<const std::string>> draining_;  // the main thread's
};

}  // namespace velmoterm::ssh
