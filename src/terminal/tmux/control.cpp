#include "terminal/tmux/control.h"

#include "os/log.h"
#include "terminal/tmux/number.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::tmux {

namespace {
constexpr vt::RemoteLog kLog{"terminal_tmux"};
using Tag = Notification::Tag;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The notification lines this client reads, each matched as its pattern says:
//   %output %<n> <data>                 %window-add @<n>
//   %session-changed $<n> <name>        %window-renamed @<n> <name>
//   %layout-change @<n> <l> <v> <flags> %window-pane-changed @<n> %<n>
//   %client-detached <client>           %client-session-changed <client> $<n> <name>
//   %window-close @<n>                  %unlinked-window-close @<n>
// where <n> is one or more digits and a text is one byte or more (the flags may be
// empty). Where a text may hold spaces the earlier text takes as much as it can, as a
// greedy regular expression would. A number past 64 bits makes the line a mismatch.
class Line {
 public:
  explicit Line(std::string_view rest) : rest_(rest) {}

  // "<sigil><digits>" followed by a space or the end.
  bool id(char sigil, uint64_t& out) {
    if (rest_.empty() || rest_[0] != sigil) return false;
    size_t n = 1;
    while (n < rest_.size() && isDigit(rest_[n]))
      ++n;
    if (n == 1) return false;
    const auto v = parseNumber(rest_.substr(1, n - 1));
    if (!v) return false;
    out = *v;
    rest_.remove_prefix(n);
    return true;
  }
  bool space() {
    if (rest_.empty() || rest_[0] != ' ') return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool end() const { return rest_.empty(); }
  // The rest of the line, one byte at least.
  bool text(std::string_view& out) {
    if (rest_.empty()) return false;
    out = rest_;
    rest_ = {};
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// "<layout> <visible> <flags>": the last space ends the visible layout, and the layout
// ends at the last space before it that leaves the visible layout a byte at least.
bool splitLayout(std::string_view r, Notification& n) {
  const size_t j = r.rfind(' ');
  if (j == std::string_view::npos || j < 3) return false;
  const size_t i = r.rfind(' ', j - 2);
  if (i == std::string_view::npos || i < 1) return false;
  n.text = r.substr(0, i);
  n.text2 = r.substr(i + 1, j - i - 1);
  n.flags = r.substr(j + 1);
  return true;
}

// "<client> $<n> <name>": the client ends at the last " $<digits> " that leaves a name
// of a byte at least behind it.
bool splitClientSession(std::string_view r, Notification& n) {
  for (size_t i = r.size(); i-- > 1;) {
    if (r[i] != ' ' || i + 1 >= r.size() || r[i + 1] != '$') continue;
    size_t k = i + 2;
    while (k < r.size() && isDigit(r[k]))
      ++k;
    if (k == i + 2 || k >= r.size() || r[k] != ' ' || k + 1 >= r.size()) continue;
    const auto v = parseNumber(r.substr(i + 2, k - i - 2));
    if (!v) return false;
    n.text = r.substr(0, i);
    n.id = *v;
    n.text2 = r.substr(k + 1);
    return true;
  }
  return false;
}

// Builds the notification of `word`'s line; false when the line does not match.
bool match(Tag tag, std::string_view line, size_t word_len, Notification& n) {
  n.tag = tag;
  Line l(line.substr(word_len));
  switch (tag) {
    case Tag::output:
      return l.space() && l.id('%', n.id) && l.space() && l.text(n.text);
    case Tag::session_changed:
      return l.space() && l.id('$', n.id) && l.space() && l.text(n.text);
    case Tag::layout_change:
      return l.space() && l.id('@', n.id) && l.space() && splitLayout(l.rest(), n);
    case Tag::window_add:
    case Tag::window_close:
      return l.space() && l.id('@', n.id) && l.end();
    case Tag::window_renamed:
      return l.space() && l.id('@', n.id) && l.space() && l.text(n.text);
    case Tag::window_pane_changed:
      return l.space() && l.id('@', n.id) && l.space() && l.id('%', n.pane_id) && l.end();
    case Tag::client_detached:
      return l.space() && l.text(n.text);
    case Tag::client_session_changed:
      return l.space() && splitClientSession(l.rest(), n);
    default:
      return false;
  }
}

struct Word {
  std::string_view text;
  Tag tag;
};
constexpr Word kWords[] = {
    {"%output", Tag::output},
    {"%session-changed", Tag::session_changed},
    {"%layout-change", Tag::layout_change},
    {"%window-add", Tag::window_add},
    {"%window-renamed", Tag::window_renamed},
    {"%window-pane-changed", Tag::window_pane_changed},
    {"%client-detached", Tag::client_detached},
    {"%client-session-changed", Tag::client_session_changed},
    {"%window-close", Tag::window_close},
    {"%unlinked-window-close", Tag::window_close},
};
}  // namespace

std::string_view detail::trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

std::string_view enumName(Notification::Tag tag) {
  constexpr std::string_view kNames[] = {
      "enter",
      "exit",
      "block_end",
      "block_err",
      "output",
      "session_changed",
      "sessions_changed",
      "layout_change",
      "window_add",
      "window_renamed",
      "window_pane_changed",
      "client_detached",
      "client_session_changed",
      "window_close",
  };
  const auto i = static_cast<size_t>(tag);
  return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view errorName(ControlParser::Error) {
  return "OutOfMemory";
}

Result<void, ControlParser::Error> ControlParser::init() {
  if (!buffer_.reserve(kInitialCapacity)) return Err(Error::OutOfMemory);
  state_ = State::idle;
  return ok();
}

Result<std::optional<Notification>, ControlParser::Error> ControlParser::put(uint8_t byte) {
  if (state_ == State::broken) return std::optional<Notification>{};
  if (buffer_.size() >= max_bytes_) {
    buffer_.clear();
    state_ = State::broken;
    return Err(Error::OutOfMemory);
  }
  switch (state_) {
    case State::broken:
      break;
    case State::idle:
      if (byte != '%') {
        // Not a line of control mode: it has ended for us.
        buffer_.clear();
        state_ = State::broken;
        return std::optional<Notification>{Notification::make(Tag::exit)};
      }
      buffer_.truncate(0);
      if (!buffer_.push(byte, max_bytes_)) return Err(Error::OutOfMemory);
      state_ = State::notification;
      break;
    case State::notification:
      if (byte == '\n') return endLine();
      if (!buffer_.push(byte, max_bytes_)) return Err(Error::OutOfMemory);
      break;
    case State::block: {
      if (byte == '\n') {
        bool closed = false;
        auto n = endBlock(closed);
        if (closed) return n;
      }
      if (!buffer_.push(byte, max_bytes_)) return Err(Error::OutOfMemory);
      if (byte == '\n') line_start_ = buffer_.size();
      break;
    }
  }
  return std::optional<Notification>{};
}

std::optional<Notification> ControlParser::endLine() {
  std::string_view line(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view word = line.substr(0, line.find(' '));
  state_ = State::idle;
  if (word == "%begin") {
    buffer_.truncate(0);
    line_start_ = 0;
    state_ = State::block;
    return std::nullopt;
  }
  if (word == "%sessions-changed") {
    buffer_.truncate(0);
    if (line.size() == word.size()) return Notification::make(Tag::sessions_changed);
    kLog.warn("failed to match notification cmd={} line=\"{}\"", log::Escaped{word},
              log::Escaped{line});
    return std::nullopt;
  }
  for (const Word& w : kWords) {
    if (w.text != word) continue;
    Notification n;
    if (!match(w.tag, line, word.size(), n)) {
      kLog.warn("failed to match notification cmd={} line=\"{}\" err=error.Mismatch",
                log::Escaped{word}, log::Escaped{line});
      buffer_.truncate(0);
      return std::nullopt;
    }
    // Notifications without byte strings leave nothing to keep.
    if (n.tag == Tag::window_add || n.tag == Tag::window_pane_changed || n.tag == Tag::window_close)
      buffer_.truncate(0);
    return n;
  }
  kLog.warn("unknown tmux control mode notification={}", log::Escaped{word});
  buffer_.truncate(0);
  return std::nullopt;
}

std::optional<Notification> ControlParser::endBlock(bool& closed) {
  const std::string_view all(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  const std::string_view last = all.substr(line_start_);
  const bool error = last.starts_with("%error");
  closed = error || last.starts_with("%end");
  if (!closed) return std::nullopt;
  std::string_view data = all.substr(0, line_start_);
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r'))
    data.remove_suffix(1);
  state_ = State::idle;
  if (error) kLog.warn("tmux control mode error={}", log::Escaped{data});
  Notification n = Notification::make(error ? Tag::block_err : Tag::block_end);
  n.text = data;
  return n;
}

}  // namespace nuvix::terminal::tmux
