// The bridge's tmux windows: the list, select and create commands, the parser of the
// window list, the swipe between windows, and the polling that keeps the shell indicator
// in step with the server.
#include <algorithm>
#include <charconv>

#include "runtime/velmo_log.h"
#include "ssh/terminal_bridge.h"

namespace velmoterm::ssh {

using platform::log::pub;
using runtime::VelmoLog;

namespace {

// All three delays count from the same moment, not from one another, so a burst polls at 120, 350
// and 750 ms.
constexpr std::chrono::milliseconds kBurstPollDelays[] = {
    std::chrono::milliseconds(120), std::chrono::milliseconds(350), std::chrono::milliseconds(750)};

// The blanks a field may carry around it: tabs and the Unicode space separators.
constexpr std::string_view kBlanks[] = {"\t",           " ",
                                        "\xC2\xA0",     "\xE1\x9A\x80",
                                        "\xE2\x80\x80", "\xE2\x80\x81",
                                        "\xE2\x80\x82", "\xE2\x80\x83",
                                        "\xE2\x80\x84", "\xE2\x80\x85",
                                        "\xE2\x80\x86", "\xE2\x80\x87",
                                        "\xE2\x80\x88", "\xE2\x80\x89",
                                        "\xE2\x80\x8A", "\xE2\x80\xAF",
                                        "\xE2\x81\x9F", "\xE3\x80\x80"};

// Blanks are one to three bytes long and may be mixed, so the rounds go on until one removes
// nothing. For a space, a tab and "7", the first round cuts the space, the second the tab, and the
// third ends the loop. The result is a view into the caller's text and must not outlive it.
std::string_view trimmedBlanks(std::string_view s) {
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (std::string_view b : kBlanks) {
      if (s.size() >= b.size() && s.substr(0, b.size()) == b) {
        s.remove_prefix(b.size());
        cut = true;
      }
      // The size is tested again because the cut at the front may have emptied the view.
      if (s.size() >= b.size() && s.substr(s.size() - b.size()) == b) {
        s.remove_suffix(b.size());
        cut = true;
      }
    }
  }
  return s;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<int64_t> parseDecimal(std::string_view s) {
  // std::from_chars accepts a minus but no plus, so the plus is cut here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.front() == '-' && s.size() == 1)) return std::nullopt;
  const size_t digits = s.front() == '-' ? 1 : 0;
  if (!std::all_of(s.begin() + static_cast<ptrdiff_t>(digits), s.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number beyond 64 bits is refused, not clamped: 9223372036854775808, one above the largest
  // value, gives nullopt.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits at every newline: LF, CR, CR LF (as one), VT, FF, NEL, LS and PS.
std::vector<std::string_view> lines(std::string_view text) {
  // The pieces are views into the text, so the text must outlive them. For "1\r\n2" the CR at 1
  // has width 2, "1" is stored, and the next line starts at 3.
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    const char c = text[i];
    if (c == '\n' || c == '\v' || c == '\f') {
      width = 1;
    } else if (c == '\r') {
      width = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (text.substr(i, 2) == "\xC2\x85") {
      width = 2;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      width = 3;
    }
    if (width == 0) {
      ++i;
      continue;
    }
    // Empty lines are left out: "a\n\nb" gives two lines, not three.
    if (i > start) out.push_back(text.substr(start, i - start));
    i += width;
    start = i;
  }
  // The last line counts even without a newline after it.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// CR as \r and LF as \n, for one log line.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Commands

const std::string& TerminalBridge::tmuxListWindowsCommand() {
  // Built on the first call and kept, so the returned reference stays valid. With set -e a missing
  // session ends the script at has-session with a failing status. Each window prints one line such
  // as "@3:1:1": id, index, active.
  static const std::string command = [] {
    const std::string s(VelmoTermConnection::tmuxSessionName);
    return "set -e\ntmux -u has-session -t " + s + " >/dev/null 2>&1\ntmux -u list-windows -t " +
           s + " -F '#{window_id}:#{window_index}:#{window_active}'";
  }();
  return command;
}

const std::string& TerminalBridge::tmuxPollCommand() {
  // One round trip brings both the window list and the copy-mode state. The added line has no
  // colon, so parseTmuxWindowStates skips it, and the set -e of the list command holds for this
  // part too.
  static const std::string command = tmuxListWindowsCommand() + "\ntmux -u display-message -p -t " +
                                     std::string(VelmoTermConnection::tmuxSessionName) +
                                     " 'copy-mode=#{pane_in_mode}'";
  return command;
}

const std::string& TerminalBridge::tmuxCreateWindowCommand() {
  // The window is created detached and then selected by the id tmux printed for it, so the
  // selection cannot land on another window. The id is printed again as the script's output, which
  // ends up in the log.
  static const std::string command = [] {
    const std::string s(VelmoTermConnection::tmuxSessionName);
    return "set -e\nnew_window_id=$(tmux -u new-window -d -P -F '#{window_id}' -t " + s +
           ")\ntmux -u select-window -t \"$new_window_id\"\nprintf '%s\\n' \"$new_window_id\"";
  }();
  return command;
}

std::string TerminalBridge::tmuxSelectWindowCommand(int64_t windowID) {
  // A formatted integer: nothing else of the caller's reaches the command.
  return "tmux -u select-window -t @" + std::to_string(windowID);
}

// The window list

std::optional<int64_t> TerminalBridge::parseTmuxWindowID(std::string_view field) {
  // Both "@3" and "3" give 3. If what follows the @ is no number, the second attempt fails on the
  // @ itself and the result is nullopt.
  const std::string_view trimmed = trimmedBlanks(field);
  if (!trimmed.empty() && trimmed.front() == '@') {
    if (auto id = parseDecimal(trimmed.substr(1))) return id;
  }
  return parseDecimal(trimmed);
}

std::vector<TerminalBridge::TmuxWindowState> TerminalBridge::parseTmuxWindowStates(
    std::string_view output) {
  // A line counts only with two colons and a numeric id and index; anything else in the output is
  // skipped. "@3:1:1" becomes id 3, index 1, active.
  std::vector<TmuxWindowState> windows;
  for (std::string_view line : lines(output)) {
    const size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const auto id = parseTmuxWindowID(line.substr(0, first));
    const auto index = parseDecimal(line.substr(first + 1, second - first - 1));
    if (!id || !index) continue;
    windows.push_back({*id, *index, trimmedBlanks(line.substr(second + 1)) == "1"});
  }
  // tmux hands out rising ids, so this is the order of creation, and swipes and the shell
  // indicator both follow it: @5 at index 0 comes after @2 at index 1. The index decides only
  // between entries with the same id.
  std::sort(windows.begin(), windows.end(), [](const TmuxWindowState& a, const TmuxWindowState& b) {
    return a.id != b.id ? a.id < b.id : a.index < b.index;
  });
  return windows;
}

// Swipes and selection

bool TerminalBridge::navigateTmuxShell(TerminalShellSwipeDirection direction) {
  // One swipe takes two commands, the list and then a select or create, and the flag covers both.
  // Each path that ends the swipe must clear it, or further swipes are ignored until
  // closeAndClearSSH resets it. A true result means only that the list was asked for; the swipe
  // may still change nothing.
  if (tmuxShellSwipeInFlight_) {
    VelmoLog::terminal.debug("ignoring shell swipe while previous swipe command is in flight");
    return false;
  }
  if (!ssh_) {
    VelmoLog::terminal.error("cannot swipe tmux shells: ssh unavailable");
    return false;
  }
  tmuxShellSwipeInFlight_ = true;
  ssh_->runTmuxCommand(
      tmuxListWindowsCommand(),
      mainCompletion([direction](TerminalBridge& bridge, bool success, const std::string& output) {
        bridge.handleTmuxWindowList(direction, success, output);
      }));
  return true;
}

void TerminalBridge::handleTmuxWindowList(TerminalShellSwipeDirection direction, bool success,
                                          const std::string& output) {
  if (!success) {
    tmuxShellSwipeInFlight_ = false;
    VelmoLog::terminal.info("tmux shell swipe ignored: session list command failed");
    return;
  }
  const std::vector<TmuxWindowState> windows = parseTmuxWindowStates(output);
  if (windows.empty()) {
    tmuxShellSwipeInFlight_ = false;
    VelmoLog::terminal.info("tmux shell swipe ignored: no tmux windows found");
    return;
  }
  const auto count = static_cast<int64_t>(windows.size());
  const auto active =
      std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.isActive; });
  // If no window is marked active, the last one stands in: with three windows p is 2, so backward
  // selects the second and forward tries to create a fourth.
  const int64_t p = active != windows.end() ? active - windows.begin() : count - 1;
  const auto select = [&](int64_t at, const char* which) {
    const TmuxWindowState& w = windows[static_cast<size_t>(at)];
    executeTmuxShellCommand(tmuxSelectWindowCommand(w.id),
                            std::string("select ") + which + " window id=" + std::to_string(w.id) +
                                " index=" + std::to_string(w.index));
  };
  // The ends do not wrap around. Backward on the first window does nothing; forward on the last
  // creates a window while the count is below the limit. With windows 2 and 5 and 5 active, p is
  // 1: backward selects 2, forward goes on to the create case.
  if (direction == TerminalShellSwipeDirection::backward) {
    if (p == 0) {
      tmuxShellSwipeInFlight_ = false;
      return;
    }
    select(p - 1, "previous");
  } else if (p + 1 < count) {
    select(p + 1, "next");
  } else if (count < maxTmuxShellCount) {
    executeTmuxShellCommand(tmuxCreateWindowCommand(), "create new window");
  } else {
    tmuxShellSwipeInFlight_ = false;
    VelmoLog::terminal.info("tmux shell swipe ignored: max shell count ({}) reached",
                            maxTmuxShellCount);
  }
}

void TerminalBridge::executeTmuxShellCommand(const std::string& command,
                                             const std::string& logContext) {
  // The session is tested again because it may have gone since the list was asked for.
  if (!ssh_) {
    tmuxShellSwipeInFlight_ = false;
    VelmoLog::terminal.error("tmux shell swipe failed ({}): ssh unavailable", pub(logContext));
    return;
  }
  ssh_->runTmuxCommand(command, mainCompletion([logContext](TerminalBridge& bridge, bool success,
                                                            const std::string& output) {
                         // Cleared on success and failure alike, and before the callback below, so
                         // that a swipe started from there is not turned away.
                         bridge.tmuxShellSwipeInFlight_ = false;
                         if (success) {
                           VelmoLog::terminal.info("tmux shell swipe succeeded action={} output={}",
                                                   pub(logContext), pub(printable(output)));
                         } else {
                           VelmoLog::terminal.error("tmux shell swipe failed action={} output={}",
                                                    pub(logContext), pub(printable(output)));
                         }
                         if (bridge.terminalDataDidUpdate) bridge.terminalDataDidUpdate();
                         // Polls at once so that the shell indicator need not wait for the next
                         // regular poll.
                         bridge.pollShellState();
                       }));
}

// Stands outside the swipe flag, so it also runs while a swipe is under way. The poll follows a
// failure too, so the indicator shows what the server really has selected.
void TerminalBridge::selectTmuxWindow(int64_t id) {
  if (!ssh_) {
    VelmoLog::terminal.error("selectTmuxWindow failed: ssh unavailable");
    return;
  }
  ssh_->runTmuxCommand(
      tmuxSelectWindowCommand(id),
      mainCompletion([id](TerminalBridge& bridge, bool success, const std::string&) {
        if (success)
          VelmoLog::terminal.info("selectTmuxWindow succeeded windowId={}", id);
        else
          VelmoLog::terminal.error("selectTmuxWindow failed windowId={}", id);
        bridge.pollShellState();
      }));
}

// Polling

void TerminalBridge::startShellPolling() {
  // Starts the chain for a ready session: this timer fires once, pollShellState asks the server,
  // and its completion sets the next timer. The timers hold the bridge weakly and so do not keep
  // it alive.
  cancelShellPolling();
  shellPollWorkItem_ = mainQueue().after(initialShellPollDelay, [weak = weak_from_this()] {
    if (auto bridge = weak.lock()) {
      bridge->shellPollWorkItem_.reset();
      bridge->pollShellState();
    }
  });
}

void TerminalBridge::pollShellState() {
  // Without a session the chain ends here, and handleReady starts it again for the next one.
  if (isShuttingDown_ || !ssh_) {
    cancelShellPolling();
    return;
  }
  // The next poll is timed from the answer, not from the question, so slow answers do not pile up
  // regular polls.
  ssh_->runTmuxCommand(
      tmuxPollCommand(),
      mainCompletion([](TerminalBridge& bridge, bool success, const std::string& output) {
        if (bridge.isShuttingDown_) return;
        if (success) {
          // The copy-mode line normally follows the window lines; the second test catches it as
          // the very first line. Both tie the match to the start of a line.
          bridge.paneInCopyMode_ = output.find("\ncopy-mode=1") != std::string::npos ||
                                   output.rfind("copy-mode=1", 0) == 0;
          bridge.updateTopRight();
          const std::vector<TmuxWindowState> windows = parseTmuxWindowStates(output);
          std::vector<int64_t> ids;
          // -1 means none found yet, and the first active window wins. The value is a position in
          // the sorted list, not a tmux index: ids 2, 5 and 9 with 5 active are reported as count
          // 3, active 1. With none active, 0 is reported.
          int64_t active = -1;
          for (const TmuxWindowState& w : windows) {
            if (active < 0 && w.isActive) active = static_cast<int64_t>(ids.size());
            ids.push_back(w.id);
          }
          if (bridge.shellStateDidChange) {
            bridge.shellStateDidChange(static_cast<int64_t>(ids.size()),
                                       std::max<int64_t>(active, 0), ids);
          }
        }
        // Also reached after a failed poll, so one failure does not stop the polling; the
        // indicator keeps its last state meanwhile.
        bridge.scheduleNextShellPoll();
      }));
}

void TerminalBridge::scheduleNextShellPoll() {
  if (isShuttingDown_) return;
  // Polls from a burst or a swipe end here as well. Cancelling the pending timer keeps the regular
  // chain single, however many polls ran in between.
  if (shellPollWorkItem_) mainQueue().cancel(*shellPollWorkItem_);
  shellPollWorkItem_ = mainQueue().after(shellPollInterval, [weak = weak_from_this()] {
    if (auto bridge = weak.lock()) {
      bridge->shellPollWorkItem_.reset();
      bridge->pollShellState();
    }
  });
}

void TerminalBridge::scheduleImmediateShellPollingIfNeeded(std::string_view bytes) {
  // 0x04 is Ctrl-D, which usually ends a shell, and tmux then normally closes its window. How long
  // that takes varies, hence several early polls.
  if (bytes.find('\x04') == std::string_view::npos) return;
  if (isShuttingDown_ || !ssh_) return;
  scheduleImmediateShellPollBurst({std::begin(kBurstPollDelays), std::end(kBurstPollDelays)});
}

void TerminalBridge::scheduleImmediateShellPollBurst(
    const std::vector<platform::dispatch::Duration>& delays) {
  // A new burst replaces what is left of the one before, so repeated Ctrl-D does not stack up
  // timers.
  cancelImmediateShellPolls();
  for (const platform::dispatch::Duration delay : delays) {
    shellImmediatePollWorkItems_.push_back(mainQueue().after(delay, [weak = weak_from_this()] {
      auto bridge = weak.lock();
      if (!bridge || bridge->isShuttingDown_ || !bridge->ssh_) return;
      bridge->pollShellState();
    }));
  }
}

void TerminalBridge::cancelImmediateShellPolls() {
  // Timers that have already fired stay in the list until this point, so cancel is called with
  // their ids too.
  for (const TimerId id : shellImmediatePollWorkItems_)
    mainQueue().cancel(id);
  shellImmediatePollWorkItems_.clear();
  shellImmediatePollWorkItems_.shrink_to_fit();
}

// Stops the timers only; a poll command already handed to the session is not recalled. Calling it
// twice does no harm, since the ids are cleared.
void TerminalBridge::cancelShellPolling() {
  if (shellPollWorkItem_) mainQueue().cancel(*shellPollWorkItem_);
  shellPollWorkItem_.reset();
  cancelImmediateShellPolls();
}

}  // namespace velmoterm::ssh
