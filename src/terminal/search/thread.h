// Thread: text search on a thread of its own ("search"), so that searching a long
// scrollback never delays output, input or drawing.
//
// The surface makes one per search, spawns `threadMain` and sends it the search text and
// next/previous requests through the mailbox (push with `forever`, then notifyWakeup).
// The thread owns the running Search, advances it in slices between messages and
// reports through the event callback: the number of matches, the selected match, the
// matches in the viewport, completion and its own end. It reads the terminal only while
// it holds the terminal lock, for one feed or one selection at a time, and never holds
// it while it calls the callback.
//
// Its event loop turns without sleeping while a screen is not yet searched to the end
// (one slice per turn, with messages, the refresh timer and the stop request handled
// between slices), and sleeps otherwise until a message, the stop request or the 24 ms
// refresh timer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/blocking_queue.h"
#include "datastruct/message_data.h"
#include "datastruct/result.h"
#include "os/event_loop.h"
#include "terminal/highlight.h"
#include "terminal/search/screen_search.h"
#include "terminal/search/search.h"
#include "terminal/terminal.h"

namespace nuvix::terminal::search {

class Thread {
 public:
  using Search = search::Search;

  struct Message {
    enum class Tag : uint8_t { change_needle = 0, select = 1 };
    Tag tag = Tag::change_needle;
    // change_needle: the new search text; the thread releases it after use.
    datastruct::MessageData<uint8_t, 255> needle;
    // select
    ScreenSearch::Direction direction = ScreenSearch::Direction::next;

    static Message changeNeedle(datastruct::MessageData<uint8_t, 255> text) {
      Message m;
      m.tag = Tag::change_needle;
      m.needle = text;
      return m;
    }
    static Message select(ScreenSearch::Direction d) {
      Message m;
      m.tag = Tag::select;
      m.direction = d;
      return m;
    }
  };

  struct Event {
    enum class Tag : uint8_t {
      quit = 0,              // the thread is ending
      complete = 1,          // every screen has been searched to the end
      total_matches = 2,     // `total`: the matches on the active screen
      selected_match = 3,    // `selected` (none: nothing selected)
      viewport_matches = 4,  // `viewport`: every match in the viewport window
    };
    struct Selected {
      uint64_t idx = 0;  // 0 is the lowest match
      const highlight::Flattened* match = nullptr;
    };
    Tag tag = Tag::quit;
    uint64_t total = 0;
    std::optional<Selected> selected;
    std::span<const highlight::Flattened> viewport;
  };
  // Called on the search thread without the terminal lock. The event and what it points
  // to are valid only during the call: a callback copies what it keeps.
  using EventCallback = void (*)(const Event& event, void* userdata);

  struct Options {
    std::mutex* mutex = nullptr;  // the terminal lock, held by every writer
    Terminal* terminal = nullptr;
    EventCallback event_cb = nullptr;
    void* event_userdata = nullptr;
  };

  using Mailbox = datastruct::BlockingQueue<Message, 64>;

  // The refresh timer's period: the feed that picks up output and viewport changes.
  static constexpr uint64_t kRefreshMs = 24;

  static Result<std::unique_ptr<Thread>, os::LoopError> init(Allocator alloc,
                                                             const Options& options);
  // After the thread has been joined.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread's body.
  static void threadMain(Thread* thread);

  // Any thread: after a push into `mailbox`, and to end the thread.
  Result<void, os::LoopError> notifyWakeup() { return wakeup_->notify(); }
  Result<void, os::LoopError> notifyStop() { return stop_->notify(); }

  Mailbox* mailbox() { return mailbox_.get(); }

 private:
  explicit Thread(Allocator alloc, const Options& options) : alloc_(alloc), opts_(options) {}
  void run();
  void wakeupCallback();
  void stopCallback();
  void refreshCallback();
  void workCallback();
  void report();
  void reportViewport(Search& s);
  void slice();
  void feedLocked();
  // Whether a message failed and the rest waits for the next wake-up.
  bool handle(Message& m);
  bool handleSelect(ScreenSearch::Direction d);
  bool handleChangeNeedle(std::span<const uint8_t> text);
  void send(const Event& e) const;
  void armWork();
  void dropSearch();

  Allocator alloc_;
  Options opts_;
  std::unique_ptr<Mailbox> mailbox_;
  std::unique_ptr<os::EventLoop> loop_;
  std::optional<os::AsyncWake> wakeup_;
  std::optional<os::AsyncWake> stop_;
  std::optional<os::Timer> refresh_;
  // Signalled to run one slice of work at the loop's next turn, after what else is ready
  // (messages, the timer, the stop request) has been handled.
  std::optional<os::AsyncWake> work_;
  std::unique_ptr<Search> search_;
  bool refresh_active_ = false;
  bool stopped_ = false;
};

}  // namespace nuvix::terminal::search
