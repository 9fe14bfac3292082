// A live handler over a real terminal, with a host that records every reply, request
// and surface message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/handlers/live.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers::live_testing {

// Records everything the handler hands its host.
struct RecordingHost final : LiveHandler::Host {
  std::vector<std::string> replies;
  std::vector<IoRequest> requests;
  std::vector<SurfaceMessage> posts;
  uint16_t grid_cols = 100;
  uint16_t grid_rows = 30;
  bool fail_replies = false;

  LiveHandler::Res reply(std::span<const uint8_t> bytes) override {
    if (fail_replies) return Err(Terminal::Error::OutOfMemory);
    replies.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ok();
  }
  void request(const IoRequest& r) override { requests.push_back(r); }
  void post(const SurfaceMessage& m) override { posts.push_back(m); }
  // The copies carried by posted messages are the consumer's to free.
  ~RecordingHost() {
    for (SurfaceMessage& m : posts)
      m.data.deinit();
  }
  std::vector<SurfaceMessage> postsOf(SurfaceMessage::Tag tag) const {
    std::vector<SurfaceMessage> out;
    for (const SurfaceMessage& m : posts)
      if (m.tag == tag) out.push_back(m);
    return out;
  }
  void surfaceGrid(uint16_t& cols, uint16_t& rows) const override {
    cols = grid_cols;
    rows = grid_rows;
  }
};

struct Live {
  Terminal term;
  RecordingHost host;
  vt::Stream<LiveHandler> s{LiveHandler(&term, &host), Allocator::heap()};

  // A terminal of 80x24 whose colour state starts as `colors`.
  explicit Live(const Terminal::Colors& colors = {}) {
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 1000;
    o.colors = colors;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
  }
  void feed(std::string_view bytes) { (void)s.nextSlice(bytes); }
  // Feeds and returns what the stream reported (an action's error stops the slice).
  bool feedOk(std::string_view bytes) { return s.nextSlice(bytes).ok(); }
  std::string allReplies() const {
    std::string out;
    for (const auto& r : host.replies)
      out += r;
    return out;
  }
  LiveHandler& h() { return s.handler(); }
  std::vector<IoRequest::Tag> requestTags() const {
    std::vector<IoRequest::Tag> out;
    for (const auto& r : host.requests)
      out.push_back(r.tag);
    return out;
  }
};

}  // namespace nuvix::terminal::handlers::live_testing
