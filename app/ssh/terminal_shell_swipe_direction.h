// Which way a swipe over the terminal moves through the tmux windows.
#pragma once

namespace velmoterm::ssh {

enum class TerminalShellSwipeDirection {
  forward,   // the next window (the finger moves left)
  backward,  // the previous window (the finger moves right)
};

}  // namespace velmoterm::ssh
