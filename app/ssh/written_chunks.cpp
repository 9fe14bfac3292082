/*
 * Moves chunks from one thread to another by swapping two vectors under the lock, so the callbacks
 * run without holding it.
 */
#include "ssh/written_chunks.h"

namespace velmoterm::ssh {

bool WrittenChunks::add(std::shared_ptr<const std::string> chunk) {
  std::lock_guard guard(lock_);
  chunks_.push_back(std::move(chunk));
  return chunks_.size() == 1;
}

void WrittenChunks::drain(const std::function<void(const std::string&)>& each) {
  {
    std::lock_guard guard(lock_);
    std::swap(chunks_, draining_);
  }
  for (const auto& chunk : draining_)
    each(*chunk);
  // Emptied so that the next swap gives `add` an empty vector; its first chunk then makes the size
  // 1.
  draining_.clear();
}

}  // namespace velmoterm::ssh
