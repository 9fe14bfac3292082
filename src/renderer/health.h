// Renderer health and the messages a renderer sends its host.
#pragma once

#include <atomic>
#include <cstdint>

namespace nuvix::renderer {

enum class Health : uint8_t { healthy = 0, unhealthy = 1 };

// Where a renderer's surface messages go: the app mailbox, pushed without waiting. A
// push returns false when the mailbox is full; the renderer keeps the message and tries
// again later.
// The viewport's place in the scrollback: rows in all, the first visible row, rows shown.
struct Scrollbar {
  uint64_t total = 0;
  uint64_t offset = 0;
  uint64_t len = 0;
  friend bool operator==(const Scrollbar&, const Scrollbar&) = default;
};

class HostMessages {
 public:
  virtual ~HostMessages() = default;
  virtual bool rendererHealth(Health health) = 0;
  virtual bool scrollbar(const Scrollbar& scrollbar) = 0;
  // Asks the host to redraw the surface's inspector, without waiting; false when the
  // request was dropped.
  virtual bool redrawInspector() { return false; }
};

// The health of the frames as they complete, and its report to the host. Completions
// store it; only a change is reported. The report never waits: when the mailbox is full
// it stays pending and the next completion or draw sends it.
class HealthReporter {
 public:
  explicit HealthReporter(HostMessages* host) : host_(host) {}

  // Records the health of a completed frame and reports it if it changed.
  void record(Health health) {
    if (health_.exchange(health) != health) pending_.store(true);
    flush();
  }
  // Sends a pending report, if any.
  void flush() {
    if (host_ == nullptr || !pending_.exchange(false)) return;
    if (!host_->rendererHealth(health_.load())) pending_.store(true);
  }
  Health health() const { return health_.load(); }
  bool pending() const { return pending_.load(); }

 private:
  HostMessages* host_;
  std::atomic<Health> health_{Health::healthy};
  std::atomic<bool> pending_{false};
};

}  // namespace nuvix::renderer
