// The surface's search: the search thread it starts, the needle, match navigation, and
// the thread's events turned into renderer highlights and host actions.
#include <pthread.h>

#include "os/alt_stack.h"
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kLog{"surface"};

using SearchThread = terminal::search::Thread;

// The search thread's pushes into the app mailbox wait this long at most: the host
// thread may be joining the search thread at that moment and cannot drain the mailbox.
constexpr PushTimeout kAppPushTimeout = PushTimeout::ns(1'000'000'000);

}  // namespace

Result<bool, Error> Surface::search(std::string_view needle) {
  if (!search_) {
    if (needle.empty()) return false;
    SearchThread::Options opts;
    opts.mutex = &renderer_state_lock_;
    opts.terminal = &terminal_;
    opts.event_cb = &Surface::searchCallback;
    opts.event_userdata = this;
    auto state = SearchThread::init(alloc_, opts);
    if (!state) return Err(Error::SystemResources);
    auto running = std::make_unique<Search>();
    running->state = std::move(*state);
    SearchThread* t = running->state.get();
    // std::thread reports a failed spawn by throwing; nothing here can catch it usefully
    // across the module boundary, so spawning goes through pthreads.
    pthread_t handle{};
    struct Start {
      static void* run(void* arg) {
        os::ensureAltStack();
        pthread_setname_np(pthread_self(), "search");
        SearchThread::threadMain(static_cast<SearchThread*>(arg));
        return nullptr;
      }
    };
    if (pthread_create(&handle, nullptr, &Start::run, t) != 0) return Err(Error::SystemResources);
    running->thread = handle;
    search_ = std::move(running);
  } else if (needle.empty()) {
    stopSearch();
    return true;
  }
  auto text = datastruct::MessageData<uint8_t, 255>::init(
      alloc_, {reinterpret_cast<const uint8_t*>(needle.data()), needle.size()});
  if (!text) return Err(Error::OutOfMemory);
  search_->state->mailbox()->push(SearchThread::Message::changeNeedle(*text),
                                  datastruct::Timeout::forever());
  (void)search_->state->notifyWakeup();
  return true;
}

Result<bool, Error> Surface::navigateSearch(input::Binding::Action::PreviousNext direction) {
  if (!search_) return false;
  using Direction = terminal::search::ScreenSearch::Direction;
  const Direction d =
      direction == input::Binding::Action::PreviousNext::next ? Direction::next : Direction::prev;
  search_->state->mailbox()->push(SearchThread::Message::select(d), datastruct::Timeout::forever());
  (void)search_->state->notifyWakeup();
  return true;
}

bool Surface::endSearch() {
  const bool active = search_ != nullptr;
  stopSearch();
  return active;
}

void Surface::stopSearch() {
  if (!search_) return;
  if (auto r = search_->state->notifyStop(); !r)
    kLog.err("error notifying search thread to stop, may stall err={}", r.error());
  pthread_join(search_->thread, nullptr);
  search_.reset();
}

void Surface::searchCallback(const SearchThread::Event& event, void* userdata) {
  static_cast<Surface*>(userdata)->handleSearchEvent(event);
}

// On the search thread: touches only the renderer mailbox and wake-up, the app mailbox
// and the allocator. Every copy is made before the event goes back to the thread.
void Surface::handleSearchEvent(const SearchThread::Event& event) {
  using Tag = SearchThread::Event::Tag;
  const auto pushApp = [&](const Message& m) {
    if (services_.host->pushSurfaceMessage(this, m, kAppPushTimeout) == 0)
      kLog.warn("error in search callback err={}", Error::NoSpaceLeft);
  };
  const auto copyOf =
      [&](std::span<const terminal::highlight::Flattened> list) -> renderer::SearchMatches* {
    auto matches = std::make_unique<renderer::SearchMatches>(alloc_);
    matches->list.reserve(list.size());
    for (const terminal::highlight::Flattened& h : list) {
      auto copy = h.clone(alloc_);
      if (!copy) {
        kLog.warn("error in search callback err={}", Error::OutOfMemory);
        return nullptr;
      }
      matches->list.push_back(*copy);
    }
    return matches.release();
  };

  switch (event.tag) {
    case Tag::quit: {
      pushRenderer(renderer::Message::searchSelectedMatch(nullptr), true);
      pushRenderer(renderer::Message::searchViewportMatches(new renderer::SearchMatches(alloc_)),
                   true);
      wakeRenderer();
      pushApp(Message::search(Message::Tag::search_total, 0, false));
      pushApp(Message::search(Message::Tag::search_selected, 0, false));
      return;
    }
    case Tag::complete:
      return;
    case Tag::total_matches:
      pushApp(Message::search(Message::Tag::search_total, event.total, true));
      return;
    case Tag::selected_match: {
      if (!event.selected || event.selected->match == nullptr) {
        pushRenderer(renderer::Message::searchSelectedMatch(nullptr), true);
        pushApp(Message::search(Message::Tag::search_selected, 0, false));
        wakeRenderer();
        return;
      }
      renderer::SearchMatches* copy = copyOf({event.selected->match, 1});
      if (copy == nullptr) return;
      pushRenderer(renderer::Message::searchSelectedMatch(copy), true);
      pushApp(Message::search(Message::Tag::search_selected, event.selected->idx, true));
      wakeRenderer();
      return;
    }
    case Tag::viewport_matches: {
      renderer::SearchMatches* copy = copyOf(event.viewport);
      if (copy == nullptr) return;
      pushRenderer(renderer::Message::searchViewportMatches(copy), true);
      wakeRenderer();
      return;
    }
  }
}

}  // namespace nuvix::surface
