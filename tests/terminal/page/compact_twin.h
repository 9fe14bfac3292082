// A terminal fed through the read-only stream whose history pages go compact, or never
// do: the two read back the same history, whatever was written.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::page {

struct CompactTwin {
  Terminal term;
  explicit CompactTwin(bool compaction, size_t max_scrollback = 200'000'000) {
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = max_scrollback;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
    term.screen().pages().setCompaction(compaction);
  }
  void feed(std::string_view bytes) {
    vt::Stream<handlers::ReadonlyHandler> s(handlers::ReadonlyHandler{&term}, Allocator::heap());
    EXPECT_TRUE(s.nextSlice(bytes).ok());
  }
  PageList& pages() { return term.screen().pages(); }
};

}  // namespace nuvix::terminal::page
