/*
 * Drives one search from an event loop with four handles: init binds each to a callback, and run
 * turns the loop until the stop callback ends it. The message and refresh callbacks change or feed
 * the search, then signal the work handle. The work callback reports what differs from the last
 * report, does one slice and signals itself again while a screen is incomplete. The callbacks run
 * one at a time on the loop's thread, so the search needs no lock of its own; the terminal lock is
 * taken where the terminal or the search's pins in it are used.
 */
#include "terminal/search/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "os/log.h"
#include "terminal/search/sliding_window.h"

namespace nuvix::terminal::search {

namespace {

constexpr log::Scoped kLog{"search_thread"};
constexpr std::array<ScreenSet::Key, 2> kKeys = {ScreenSet::Key::primary,
                                                 ScreenSet::Key::alternate};
// The utility class of service: a lower priority than the threads that draw and read.
constexpr int kUtilityNice = 10;

enum class QosError : uint8_t { ThreadIncompatible, Unexpected };
std::string_view errorName(QosError e) {
  return e == QosError::ThreadIncompatible ? "ThreadIncompatible" : "Unexpected";
}

// Names the thread and lowers its priority. Neither is needed for searching: a failure
// is logged and the thread goes on.
void nameAndLowerPriority() {
  (void)pthread_setname_np(pthread_self(), "search");
  const auto tid = static_cast<id_t>(::gettid());
  // A priority of -1 is a valid answer, so only errno, cleared first, tells it from a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) {
    kLog.warn("error setting QoS class err={}", QosError::Unexpected);
    return;
  }
  // Capped at 19, the lowest priority Linux has: 0 becomes 10, while 12 would become 22 and is cut
  // to 19.
  const int nice = current + kUtilityNice > 19 ? 19 : current + kUtilityNice;
  if (setpriority(PRIO_PROCESS, tid, nice) != 0) {
    kLog.warn("error setting QoS class err={}", errno == EPERM || errno == EACCES
                                                    ? QosError::ThreadIncompatible
                                                    : QosError::Unexpected);
  }
}

// Frees a list of viewport match copies.
void freeCopies(Allocator alloc, std::vector<highlight::Flattened>& copies) {
  for (auto& c : copies)
    c.deinit(alloc);
  copies.clear();
}

}  // namespace

Result<std::unique_ptr<Thread>, os::LoopError> Thread::init(Allocator alloc,
                                                            const Options& options) {
  std::unique_ptr<Thread> t(new (std::nothrow) Thread(alloc, options));
  if (!t) return Err(os::LoopError::SystemResources);
  t->mailbox_.reset(new (std::nothrow) Mailbox());
  if (!t->mailbox_) return Err(os::LoopError::SystemResources);
  auto loop = os::EventLoop::create();
  if (!loop) return Err(loop.error());
  t->loop_ = std::move(*loop);
  // The callbacks keep this raw address, which stays good because the object is on the heap and
  // only the unique_ptr moves. An early return below destroys the half-built object, so the
  // destructor has to cope with handles not yet made.
  Thread* self = t.get();
  auto wakeup = os::AsyncWake::init(*t->loop_, [self] { self->wakeupCallback(); });
  if (!wakeup) return Err(wakeup.error());
  t->wakeup_.emplace(std::move(*wakeup));
  auto stop = os::AsyncWake::init(*t->loop_, [self] { self->stopCallback(); });
  if (!stop) return Err(stop.error());
  t->stop_.emplace(std::move(*stop));
  auto refresh = os::Timer::init(*t->loop_, [self](os::TimerResult r) {
    if (r == os::TimerResult::fired) self->refreshCallback();
  });
  if (!refresh) return Err(refresh.error());
  t->refresh_.emplace(std::move(*refresh));
  auto work = os::AsyncWake::init(*t->loop_, [self] { self->workCallback(); });
  if (!work) return Err(work.error());
  t->work_.emplace(std::move(*work));
  return t;
}

Thread::~Thread() {
  // Takes the terminal lock if a search is left, so the mutex and the terminal must outlive this
  // object and the caller must not hold the lock.
  dropSearch();
  // The handles go before the loop, which runs their close callbacks as it ends.
  work_.reset();
  refresh_.reset();
  stop_.reset();
  wakeup_.reset();
  loop_.reset();
  if (mailbox_) {
    while (auto m = mailbox_->pop())
      if (m->tag == Message::Tag::change_needle) m->needle.deinit();
  }
}

void Thread::threadMain(Thread* thread) {
  nameAndLowerPriority();
  thread->run();
}

void Thread::run() {
  // Messages pushed before the thread ran are handled at the loop's first turn.
  if (auto r = wakeup_->notify(); !r) {
    kLog.warn("search thread err={}", r.error());
    return;
  }
  refresh_active_ = true;
  if (!refresh_->armed()) refresh_->run(kRefreshMs);
  armWork();
  if (auto r = loop_->run(); !r) {
    send(Event{Event::Tag::quit, 0, std::nullopt, {}});
    kLog.warn("search thread err={}", r.error());
    return;
  }
  while (auto m = mailbox_->pop())
    if (m->tag == Message::Tag::change_needle) m->needle.deinit();
  send(Event{Event::Tag::quit, 0, std::nullopt, {}});
}

void Thread::send(const Event& e) const {
  if (opts_.event_cb != nullptr) opts_.event_cb(e, opts_.event_userdata);
}

// Asks for a work turn unless the thread is stopping. A failed signal is only logged, because the
// refresh callback asks again at the timer's next period.
void Thread::armWork() {
  if (stopped_) return;
  if (auto r = work_->notify(); !r) kLog.warn("search thread err={}", r.error());
}

void Thread::feedLocked() {
  std::lock_guard lock(*opts_.mutex);
  search_->feed(*opts_.terminal);
}

// One turn of the loop: report what changed, then one slice of work while some screen
// is not searched to the end.
void Thread::workCallback() {
  if (!search_) return;
  // Reporting comes before the early return because the last slice also arms a turn: that extra
  // turn finds no work left, but it delivers the final total and the completion.
  report();
  // Without work left the loop sleeps until a message, the refresh or the stop.
  if (!search_->anyIncomplete()) return;
  slice();
  armWork();
}

// Advances each screen by one tick and feeds only when no tick succeeded, so the terminal lock is
// not taken while there is copied text to search. With the primary screen waiting for history and
// the alternate one ticking, the alternate's success cancels the feed; with both waiting, one feed
// serves both.
void Thread::slice() {
  bool worked = false;
  bool feed = false;
  for (ScreenSet::Key key : kKeys) {
    ScreenSearch* s = search_->screen(key);
    if (s == nullptr) continue;
    Result<void, AllocError> r;
    switch (s->state) {
      case ScreenSearch::State::search_active:
        r = s->tickActive();
        break;
      case ScreenSearch::State::search_history:
        r = s->tickHistory();
        break;
      case ScreenSearch::State::feed_history:
        if (!worked) feed = true;
        continue;
      case ScreenSearch::State::complete:
        continue;
    }
    if (r) {
      worked = true;
      feed = false;
    } else {
      kLog.warn("error ticking screen search key={} err={}", key, r.error());
    }
  }
  if (feed) feedLocked();
}

void Thread::report() {
  if (opts_.event_cb == nullptr) return;
  Search& search = *search_;
  ScreenSearch* s = search.screen(search.active_key);
  if (s == nullptr) return;

  const uint64_t total = s->total();
  // An empty last_total counts as a change, so a total of 0 is reported once too.
  if (!search.last_total || *search.last_total != total) {
    search.last_total = total;
    send(Event{Event::Tag::total_matches, total, std::nullopt, {}});
  }

  if (search.viewport_changed) {
    search.viewport_changed = false;
    reportViewport(search);
  }

  if (s->selected && s->selected->idx < s->kept()) {
    const highlight::Flattened& m = s->match(s->selected->idx);
    const highlight::Untracked u = m.untracked();
    const auto& last = search.last_selected;
    // The index is compared as well as the ends: a match that stays in place but moves from index
    // 0 to 1 is reported again.
    if (!last || last->idx != s->selected->idx || !last->start.eql(u.start) ||
        !last->end.eql(u.end)) {
      search.last_selected = Search::LastSelected{s->selected->idx, u.start, u.end};
      send(Event{Event::Tag::selected_match, 0, Event::Selected{s->selected->idx, &m}, {}});
    }
  } else if (!s->selected && search.last_selected) {
    search.last_selected.reset();
    send(Event{Event::Tag::selected_match, 0, std::nullopt, {}});
  }

  if (!search.complete_reported && search.allComplete()) {
    search.complete_reported = true;
    send(Event{Event::Tag::complete, 0, std::nullopt, {}});
  }
}

// Drains the viewport window into copies that live for the callback only.
void Thread::reportViewport(Search& search) {
  std::vector<highlight::Flattened> copies;
  bool list_failed = false;
  while (auto m = search.viewport.next()) {
    // Once the list cannot grow, the remaining matches are still pulled, without copying, so that
    // the window ends up drained.
    if (list_failed) continue;
    auto copy = m->clone(alloc_);
    if (!copy) continue;  // left out
    try {
      copies.push_back(*copy);
    } catch (const std::bad_alloc&) {
      // This copy never reached the list, so freeCopies would miss it.
      copy->deinit(alloc_);
      list_failed = true;
    }
  }
  if (list_failed) {
    kLog.warn("error collecting viewport matches err={}", AllocError::OutOfMemory);
  } else {
    send(Event{Event::Tag::viewport_matches, 0, std::nullopt, copies});
  }
  freeCopies(alloc_, copies);
}

void Thread::wakeupCallback() {
  while (auto m = mailbox_->pop()) {
    // After a failure the remaining messages stay queued until the next wake-up. Work is armed
    // either way.
    if (!handle(*m)) break;
  }
  armWork();
}

// Returns true to go on with the next message and false when this one failed.
bool Thread::handle(Message& m) {
  switch (m.tag) {
    case Message::Tag::select:
      return handleSelect(m.direction);
    case Message::Tag::change_needle: {
      const bool handled = handleChangeNeedle(m.needle.slice());
      // Released on success and failure alike, and only now, because the handler reads the text
      // through a span of it.
      m.needle.deinit();
      return handled;
    }
  }
  return true;
}

// Without a search the request is used up and has no effect. The new selection is not sent from
// here, where the lock is held, but by report on the next work turn.
bool Thread::handleSelect(ScreenSearch::Direction d) {
  if (!search_) return true;
  std::lock_guard lock(*opts_.mutex);
  auto changed = search_->select(*opts_.terminal, d);
  if (!changed) {
    kLog.warn("error draining mailbox err={}", changed.error());
    return false;
  }
  return true;
}

// Replaces the search. Going from "Foo" to "foo" keeps the running one; an empty text drops it and
// starts none. The old search goes before the new one is made, so if that fails no search runs,
// and the three empty events have already cleared what the receiver shows.
bool Thread::handleChangeNeedle(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A change of letter case alone does not restart the search.
  if (search_ && equalFolded(search_->needle(), text)) return true;
  if (search_) {
    dropSearch();
    send(Event{Event::Tag::total_matches, 0, std::nullopt, {}});
    send(Event{Event::Tag::selected_match, 0, std::nullopt, {}});
    send(Event{Event::Tag::viewport_matches, 0, std::nullopt, {}});
  }
  if (text.empty()) return true;
  auto made = Search::init(alloc_, text);
  if (!made) {
    kLog.warn("error draining mailbox err={}", made.error());
    return false;
  }
  search_ = std::move(*made);
  // Fed at once, so that the first slice has text without waiting for the refresh timer.
  feedLocked();
  return true;
}

void Thread::dropSearch() {
  if (!search_) return;
  // Its pins go back to the screens that still exist; a screen freed since the last
  // feed took its pins with it.
  std::lock_guard lock(*opts_.mutex);
  search_->dropRemovedScreens(*opts_.terminal);
  search_.reset();
}

void Thread::stopCallback() {
  // Set before the loop ends so that a callback still to run arms neither more work nor the timer.
  stopped_ = true;
  loop_->stop();
}

void Thread::refreshCallback() {
  if (search_) feedLocked();
  // The timer fires once per run call, so each firing starts the next period, even while there is
  // no search.
  if (refresh_active_ && !stopped_) refresh_->run(kRefreshMs);
  armWork();
}

}  // namespace nuvix::terminal::search
