/*
 * Counts log requests under one mutex against a window that opens with its first line, and carries
 * the number refused over into the next.
 */
#include "terminal/vt/remote_log.h"

#include <chrono>
#include <mutex>

namespace nuvix::terminal::vt {
namespace {

struct Window {
  std::mutex mutex;
  std::chrono::steady_clock::time_point start{};
  uint32_t used = 0;
  uint64_t suppressed = 0;
};

Window& window() {
  static Window w;
  return w;
}

}  // namespace

bool RemoteLog::admit(std::string_view scope) {
  Window& w = window();
  uint64_t report = 0;
  {
    std::lock_guard lock(w.mutex);
    const auto now = std::chrono::steady_clock::now();
    // A zero count opens a window on the first call or after a reset, whatever start holds.
    if (w.used == 0 || now - w.start >= std::chrono::seconds(1)) {
      w.start = now;
      w.used = 0;
      report = w.suppressed;
      w.suppressed = 0;
    }
    if (w.used >= kBurst) {
      ++w.suppressed;
      return false;
    }
    ++w.used;
  }
  // Written after unlocking and straight through log::Scoped, so the report spends none of the
  // budget.
  if (report > 0) {
    log::Scoped(scope).warn("suppressed {} log lines caused by remote input", report);
  }
  return true;
}

void RemoteLog::resetForTesting() {
  Window& w = window();
  std::lock_guard lock(w.mutex);
  w.used = 0;
  w.suppressed = 0;
}

}  // namespace nuvix::terminal::vt
