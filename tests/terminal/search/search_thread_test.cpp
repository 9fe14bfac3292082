// The search thread on a real thread: the events it sends and their order, for search
// texts, case changes, empty texts, selections, output arriving and the stop request.
// Waits are bounded and on conditions.
#include "terminal/search/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal/terminal_check.h"

namespace nuvix::terminal::search {
namespace {

using Tag = Thread::Event::Tag;
constexpr auto kWait = std::chrono::seconds(20);

struct Recorded {
  Tag tag;
  uint64_t total = 0;
  std::optional<uint64_t> selected;
  size_t viewport = 0;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};

Recorded rec(Tag tag, uint64_t total = 0, std::optional<uint64_t> selected = std::nullopt,
             size_t viewport = 0) {
  return Recorded{tag, total, selected, viewport};
}

std::ostream& operator<<(std::ostream& os, const Recorded& r) {
  return os << "{" << static_cast<int>(r.tag) << " total=" << r.total
            << " sel=" << (r.selected ? std::to_string(*r.selected) : "none")
            << " vp=" << r.viewport << "}";
}

class SearchThreadTest : public ::testing::Test {
 protected:
  void start(uint16_t cols, uint16_t rows, size_t scrollback) {
    ASSERT_TRUE(
        t_.init(Allocator::heap(), terminal::testing::terminalOptions(cols, rows, scrollback)));
    Thread::Options o;
    o.mutex = &lock_;
    o.terminal = &t_;
    o.event_cb = [](const Thread::Event& e, void* self) {
      static_cast<SearchThreadTest*>(self)->record(e);
    };
    o.event_userdata = this;
    auto made = Thread::init(Allocator::heap(), o);
    ASSERT_TRUE(made);
    thread_ = std::move(*made);
    os_thread_ = std::thread(Thread::threadMain, thread_.get());
  }
  void TearDown() override { stop(); }
  void stop() {
    if (!os_thread_.joinable()) return;
    ASSERT_TRUE(thread_->notifyStop());
    os_thread_.join();
    thread_.reset();
  }

  void record(const Thread::Event& e) {
    Recorded r = rec(e.tag, e.total, std::nullopt, e.viewport.size());
    if (e.selected) r.selected = e.selected->idx;
    std::lock_guard l(events_mutex_);
    events_.push_back(r);
    cond_.notify_all();
  }
  void send(const Thread::Message& m) {
    thread_->mailbox()->push(m, datastruct::Timeout::forever());
    ASSERT_TRUE(thread_->notifyWakeup());
  }
  void needle(std::string_view text) {
    auto md = datastruct::MessageData<uint8_t, 255>::init(
        Allocator::heap(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(md);
    send(Thread::Message::changeNeedle(*md));
  }
  // Waits until `n` events have arrived; returns them.
  std::vector<Recorded> waitEvents(size_t n) {
    std::unique_lock l(events_mutex_);
    cond_.wait_for(l, kWait, [&] { return events_.size() >= n; });
    return events_;
  }
  // Waits for an event of `tag` at or after `from`; returns its position.
  std::optional<size_t> waitFor(Tag tag, size_t from = 0) {
    std::unique_lock l(events_mutex_);
    std::optional<size_t> at;
    cond_.wait_for(l, kWait, [&] {
      for (size_t i = from; i < events_.size(); ++i)
        if (events_[i].tag == tag) {
          at = i;
          return true;
        }
      return false;
    });
    return at;
  }
  std::vector<Recorded> events() {
    std::lock_guard l(events_mutex_);
    return events_;
  }
  void print(std::string_view s) {
    std::lock_guard l(lock_);
    ASSERT_TRUE(t_.printString(s));
  }

  std::mutex lock_;
  Terminal t_;
  std::unique_ptr<Thread> thread_;
  std::thread os_thread_;
  std::mutex events_mutex_;
  std::condition_variable cond_;
  std::vector<Recorded> events_;
};

TEST_F(SearchThreadTest, MatchesInTheActiveAreaAreReportedThenComplete) {
  start(40, 10, 0);
  print("foo bar\nbaz foo\n");
  needle("foo");
  ASSERT_TRUE(waitFor(Tag::complete));
  const auto got = events();
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], rec(Tag::total_matches, 2));
  EXPECT_EQ(got[1], rec(Tag::viewport_matches, 0, std::nullopt, 2));
  EXPECT_EQ(got[2], rec(Tag::complete));
}

TEST_F(SearchThreadTest, CaseChangeIsIgnoredAndAnEmptyTextEndsTheSearch) {
  start(40, 10, 0);
  print("foo\n");
  needle("foo");
  ASSERT_TRUE(waitFor(Tag::complete));
  const size_t base = events().size();
  needle("FOO");  // no events
  needle("");     // ends the search
  needle("");     // no search: no events
  needle("oo");   // a new search
  ASSERT_TRUE(waitFor(Tag::complete, base));
  const auto got = events();
  const std::vector<Recorded> want = {
      rec(Tag::total_matches, 0),
      rec(Tag::selected_match),
      rec(Tag::viewport_matches),
      rec(Tag::total_matches, 1),
      rec(Tag::viewport_matches, 0, std::nullopt, 1),
      rec(Tag::complete),
  };
  EXPECT_EQ(std::vector<Recorded>(got.begin() + static_cast<long>(base), got.end()), want);
}

TEST_F(SearchThreadTest, SelectNextSelectsTheLowestMatchAndScrollsToIt) {
  start(40, 10, 100'000'000);
  send(Thread::Message::select(ScreenSearch::Direction::next));  // no search: ignored
  print("needle at the top\n");
  for (int i = 0; i < 100; ++i)
    print("filler\n");
  needle("needle");
  ASSERT_TRUE(waitFor(Tag::complete));
  send(Thread::Message::select(ScreenSearch::Direction::next));
  const auto at = waitFor(Tag::selected_match);
  ASSERT_TRUE(at);
  EXPECT_EQ(events()[*at].selected, 0u);
  std::lock_guard l(lock_);
  EXPECT_NE(t_.screen().pages().viewport(), page::PageList::Viewport::active);
  const auto top = t_.screen().pages().getTopLeft(page::Tag::viewport);
  EXPECT_EQ(top.y, 0);
  EXPECT_EQ(top.node, t_.screen().pages().first());
}

TEST_F(SearchThreadTest, OutputIsPickedUpByTheRefresh) {
  start(40, 10, 0);
  print("foo\n");
  needle("foo");
  ASSERT_TRUE(waitFor(Tag::complete));
  const size_t base = events().size();
  {
    std::lock_guard l(lock_);
    ASSERT_TRUE(t_.printString("foo foo\n"));
    t_.setSearchViewportDirty(true);
  }
  ASSERT_TRUE(waitFor(Tag::total_matches, base));
  const auto got = events();
  EXPECT_EQ(got[base], rec(Tag::total_matches, 3));
}

// Output written under the lock while the thread searches the scrollback, scrolls and
// recycles pages: the thread reads the terminal only under the lock (a race detector
// build checks that), and once output stops it reports the final count. When output
// recycles the page the history began at, the history starts over below it and must be
// searched again, also after the search had completed once.
TEST_F(SearchThreadTest, SearchKeepsUpWithConcurrentOutput) {
  start(80, 24, 4 * page::std_page_size);
  {
    std::lock_guard l(lock_);
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(t_.printString("old line with a word\n"));
  }
  needle("word");
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      std::lock_guard l(lock_);
      ASSERT_TRUE(t_.printString("new line with a word\n"));
      t_.setSearchViewportDirty(true);
    }
  });
  send(Thread::Message::select(ScreenSearch::Direction::prev));
  writer.join();
  size_t rows_with_text = 0;
  {
    std::lock_guard l(lock_);
    rows_with_text = t_.screen().pages().totalRows() - 1;  // every row but the cursor's
    t_.setSearchViewportDirty(true);
  }
  // Every row that is left holds one match: the count settles on that.
  {
    std::unique_lock l(events_mutex_);
    const bool settled = cond_.wait_for(l, kWait, [&] {
      return !events_.empty() && events_.back().tag != Tag::quit &&
             std::any_of(events_.rbegin(), events_.rend(), [&](const Recorded& r) {
               return r.tag == Tag::total_matches && r.total == rows_with_text;
             });
    });
    EXPECT_TRUE(settled) << "expected " << rows_with_text << ", last events "
                         << ::testing::PrintToString(std::vector<Recorded>(
                                events_.end() -
                                    std::min<long>(5, static_cast<long>(events_.size())),
                                events_.end()));
  }
  ASSERT_TRUE(waitFor(Tag::complete));
  stop();
  const auto got = events();
  EXPECT_EQ(got.back().tag, Tag::quit);
}

// A full reset frees the alternate screen. A select request that reaches the thread
// before its next feed (here: while the reset still holds the lock) must not read the
// freed screen; the search then goes on with the primary screen.
TEST_F(SearchThreadTest, SelectAfterAResetFreedTheAlternateScreenLeavesItAlone) {
  start(40, 10, 0);
  {
    std::lock_guard l(lock_);
    ASSERT_TRUE(t_.switchScreenMode(Terminal::AltScreenMode::save_cursor_clear, true));
    ASSERT_TRUE(t_.printString("match on the alternate screen"));
  }
  needle("match");
  ASSERT_TRUE(waitFor(Tag::complete));
  const size_t base = events().size();
  {
    std::lock_guard l(lock_);
    t_.fullReset();
    ASSERT_TRUE(t_.printString("match, match"));
    t_.setSearchViewportDirty(true);
    send(Thread::Message::select(ScreenSearch::Direction::next));
  }
  // The primary screen's two matches are reported afresh.
  std::unique_lock l(events_mutex_);
  EXPECT_TRUE(cond_.wait_for(l, kWait, [&] {
    return std::any_of(events_.begin() + static_cast<long>(base), events_.end(),
                       [](const Recorded& r) { return r == rec(Tag::total_matches, 2); });
  })) << ::testing::PrintToString(events_);
}

TEST_F(SearchThreadTest, StopDuringALongSearchEndsWithQuit) {
  start(80, 24, 100'000'000);
  {
    std::lock_guard l(lock_);
    for (int i = 0; i < 20000; ++i)
      ASSERT_TRUE(t_.printString("a line with a word in it\n"));
  }
  needle("word");
  ASSERT_TRUE(waitFor(Tag::total_matches));
  needle("line");  // may still be queued when the stop arrives: then discarded
  stop();
  const auto got = events();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().tag, Tag::quit);
  for (size_t i = 0; i + 1 < got.size(); ++i)
    EXPECT_NE(got[i].tag, Tag::quit);
}

}  // namespace
}  // namespace nuvix::terminal::search
