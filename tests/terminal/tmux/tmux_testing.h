// Helpers of the tmux client tests: feeding bytes to a control-mode parser, the text
// form of what it yields, the recorded control-mode session.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/tmux/control.h"
#include "terminal/tmux/viewer.h"

namespace nuvix::terminal::tmux::testing {

inline std::string text(const Notification& n) {
  vt::TextBuffer<4096> out;
  formatNotification(out, n);
  return std::string(out.view());
}

inline std::string text(const Viewer::Action& a) {
  vt::TextBuffer<4096> out;
  formatAction(out, a);
  return std::string(out.view());
}

// Feeds `bytes` and returns the text form of every notification, in order; a failed
// byte shows as "OutOfMemory".
inline std::vector<std::string> feed(ControlParser& p, std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    auto r = p.put(static_cast<uint8_t>(c));
    if (!r)
      out.push_back("OutOfMemory");
    else if (*r)
      out.push_back(text(**r));
  }
  return out;
}

// A file of the recorded control-mode session (tests/fixtures/terminal/tmux/).
inline std::string fixture(std::string_view name) {
  const char* root = std::getenv("NUVIX_FIXTURES");
  std::ifstream in(
      std::string(root ? root : "tests/fixtures") + "/terminal/tmux/" + std::string(name),
      std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace nuvix::terminal::tmux::testing
