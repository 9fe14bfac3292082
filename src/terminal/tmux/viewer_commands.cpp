// The viewer's commands: their lines, and what the output block of each does to the
// mirror (window listing, pane captures, pane state, the tmux version).
#include <array>

#include "os/log.h"
#include "terminal/tmux/number.h"
#include "terminal/tmux/viewer.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::tmux {

namespace {
constexpr vt::RemoteLog kLog{"terminal_tmux_viewer"};

constexpr std::string_view kListWindows =
    "list-windows -F '#{session_id} #{window_id} #{window_width} #{window_height} "
    "#{window_layout}'\n";
// Every pane of the session, not only those of its current window.
constexpr std::string_view kPaneState =
    "list-panes -s -F "
    "'#{pane_id};#{cursor_x};#{cursor_y};#{cursor_flag};#{cursor_shape};#{cursor_colour};"
    "#{cursor_blinking};#{alternate_on};#{alternate_saved_x};#{alternate_saved_y};"
    "#{insert_flag};#{wrap_flag};#{keypad_flag};#{keypad_cursor_flag};#{origin_flag};"
    "#{mouse_all_flag};#{mouse_any_flag};#{mouse_button_flag};#{mouse_standard_flag};"
    "#{mouse_utf8_flag};#{mouse_sgr_flag};#{focus_flag};#{bracketed_paste};"
    "#{scroll_region_upper};#{scroll_region_lower};#{pane_tabs}'\n";
static_assert(kPaneState.size() == 468);
constexpr std::string_view kVersion = "display-message -p '#{version}'\n";
constexpr std::string_view kPaneScreens =
    "list-panes -s -F '#{pane_id};#{alternate_on};#{history_size}'\n";

constexpr std::string_view kLineSpace = " \t\r";

std::string_view strip(std::string_view s, std::string_view chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

// The non-empty lines of an output, each stripped of spaces, tabs and carriage returns.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line) {
    while (!done_) {
      const size_t lf = rest_.find('\n');
      std::string_view piece = rest_.substr(0, lf);
      if (lf == std::string_view::npos) {
        done_ = true;
      } else {
        rest_.remove_prefix(lf + 1);
      }
      piece = strip(piece, kLineSpace);
      if (!piece.empty()) {
        line = piece;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// "<sigil><number>", two bytes at least.
std::optional<uint64_t> sigiled(std::string_view field, char sigil) {
  if (field.size() < 2 || field[0] != sigil) return std::nullopt;
  return parseNumber(field.substr(1));
}

Viewer::Error fromLayout(Layout::Error e) {
  switch (e) {
    case Layout::Error::SyntaxError:
      return Viewer::Error::SyntaxError;
    case Layout::Error::ChecksumMismatch:
      return Viewer::Error::ChecksumMismatch;
    case Layout::Error::OutOfMemory:
      return Viewer::Error::OutOfMemory;
  }
  return Viewer::Error::SyntaxError;
}

void putNumber(std::array<char, 128>& buf, size_t& len, uint64_t v) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0)
    buf[len++] = digits[--n];
}
}  // namespace

std::optional<std::string_view> formatCommand(const Command& c, Arena& arena) {
  std::array<char, 128> buf;
  size_t len = 0;
  auto put = [&](std::string_view s) {
    s.copy(buf.data() + len, s.size());
    len += s.size();
  };
  std::string_view line;
  switch (c.kind) {
    case Command::Kind::list_windows:
      line = kListWindows;
      break;
    case Command::Kind::pane_state:
      line = kPaneState;
      break;
    case Command::Kind::tmux_version:
      line = kVersion;
      break;
    case Command::Kind::pane_screens:
      line = kPaneScreens;
      break;
    case Command::Kind::raw:
      line = {c.raw, c.raw_len};
      break;
    case Command::Kind::pane_history:
    case Command::Kind::pane_visible:
      put("capture-pane -p -e -q ");
      if (c.alternate) put("-a ");
      if (c.kind == Command::Kind::pane_history) put("-S - -E -1 ");
      put("-t %");
      putNumber(buf, len, c.pane_id);
      put("\n");
      line = {buf.data(), len};
      break;
  }
  if (line.empty()) return std::string_view{};
  char* copy = arena.allocArray<char>(line.size());
  if (copy == nullptr) return std::nullopt;
  line.copy(copy, line.size());
  return std::string_view{copy, line.size()};
}

Viewer::Res Viewer::receivedCommandOutput(std::string_view text, bool is_error) {
  if (commands_.empty()) {
    kLog.info("unexpected block output err={}", is_error);
    return ok();
  }
  const Command c = commands_.storage()[commands_.tail()];
  commands_.deleteOldest(1);
  Res r = ok();
  switch (c.kind) {
    case Command::Kind::list_windows:
      r = listWindows(text);
      break;
    case Command::Kind::pane_history:
    case Command::Kind::pane_visible:
      r = replayCapture(c, text);
      break;
    case Command::Kind::pane_state:
      r = paneState(text);
      break;
    case Command::Kind::tmux_version:
      r = tmuxVersion(text);
      break;
    case Command::Kind::pane_screens:
      r = paneScreens(text);
      break;
    case Command::Kind::raw:
      break;
  }
  if (c.kind == Command::Kind::raw) alloc_.free(const_cast<char*>(c.raw), c.raw_len, 1);
  return r;
}

Viewer::Res Viewer::listWindows(std::string_view text) {
  List<Window> built;
  auto fail = [&](Error e) -> Res {
    freeWindows(built);
    return Err(e);
  };
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // "$session @window width height layout", split at single spaces.
    std::string_view fields[4];
    std::string_view rest = line;
    size_t count = 0;
    for (; count < 4; ++count) {
      const size_t sp = rest.find(' ');
      if (sp == std::string_view::npos) break;
      fields[count] = rest.substr(0, sp);
      rest.remove_prefix(sp + 1);
    }
    Error error = Error::MissingEntry;
    bool good = count == 4;
    std::optional<uint64_t> id, width, height;
    if (good) {
      id = sigiled(fields[1], '@');
      width = parseNumber(fields[2]);
      height = parseNumber(fields[3]);
      if (!sigiled(fields[0], '$') || !id || !width || !height) {
        good = false;
        error = Error::FormatError;
      } else if (rest.find(' ') != std::string_view::npos) {
        good = false;
        error = Error::ExtraEntry;
      }
    }
    if (!good) {
      kLog.info("failed to parse list-windows line: {}", log::Escaped{line});
      return fail(error);
    }
    Window w;
    w.id = *id;
    w.width = *width;
    w.height = *height;
    w.layout_arena = Arena{alloc_};
    auto layout = Layout::parseWithChecksum(w.layout_arena, rest);
    if (!layout) {
      kLog.info("failed to parse window layout id={} layout={}", w.id, log::Escaped{rest});
      w.layout_arena.deinit();
      return fail(fromLayout(layout.error()));
    }
    w.layout = *layout;
    if (!built.push(alloc_, w)) {
      w.layout_arena.deinit();
      return fail(Error::OutOfMemory);
    }
  }
  if (auto r = syncLayouts(built.span()); !r) return fail(r.error());
  // The window list owns the arenas now; only the list storage is ours to free.
  built.deinit(alloc_);
  Action a;
  a.tag = Action::Tag::windows;
  a.windows = windows_.span();
  if (!appendAction(a)) return Err(Error::OutOfMemory);
  return ok();
}

namespace {
// Where a capture goes. The history is always the normal screen's (tmux keeps it under
// the alternate screen too); a pane without one gets nothing of it, since tmux answers
// for an empty history with the screen's first line. A capture without -a is the grid tmux shows,
// the alternate screen while the pane is on it; with -a it is the normal screen tmux saved on the
// way there, and nothing when the pane is not on its alternate screen.
std::optional<ScreenSet::Key> captureScreen(const Command& c, const Viewer::Pane& pane) {
  if (c.kind == Command::Kind::pane_history)
    return c.alternate || !pane.history ? std::nullopt : std::optional{ScreenSet::Key::primary};
  if (!c.alternate) return pane.alternate ? ScreenSet::Key::alternate : ScreenSet::Key::primary;
  return pane.alternate ? std::optional{ScreenSet::Key::primary} : std::nullopt;
}
}  // namespace

Viewer::Res Viewer::replayCapture(const Command& c, std::string_view text) {
  const bool history = c.kind == Command::Kind::pane_history;
  const Pane* pane = panes_.find(c.pane_id);
  if (pane == nullptr) {
    if (history)
      kLog.info("received pane history for untracked pane id={}", c.pane_id);
    else
      kLog.info("received pane visible for untracked pane id={}", c.pane_id);
    return ok();
  }
  const auto screen = captureScreen(c, *pane);
  if (!screen) return ok();
  Terminal* t = pane->terminal;
  if (!t->switchScreen(*screen)) return Err(Error::OutOfMemory);
  if (!history) {
    t->eraseDisplay(ansi::EraseDisplayMode::complete, false);
    t->setCursorPos(1, 1);
  }
  if (auto r = feed_(*t, text, false); !r) {
    if (history)
      kLog.info("failed to process pane history for pane id={}: {}", c.pane_id, r.error());
    else
      kLog.info("failed to process pane visible for pane id={}: {}", c.pane_id, r.error());
    return Err(Error::OutOfMemory);
  }
  if (history) {
    // Moves every written line up into the scrollback, leaving the screen blank for the
    // capture of what is visible.
    t->carriageReturn();
    for (uint16_t i = 0; i < t->rows(); ++i)
      if (!t->index()) return Err(Error::OutOfMemory);
    t->setCursorPos(1, 1);
  }
  return ok();
}

namespace {
constexpr size_t kPaneFields = 26;

struct PaneModeField {
  size_t field;
  ansi::Mode mode;
};
constexpr PaneModeField kPaneModes[] = {
    {3, ansi::Mode::cursor_visible},
    {6, ansi::Mode::cursor_blinking},
    {10, ansi::Mode::insert},
    {11, ansi::Mode::wraparound},
    {12, ansi::Mode::keypad_keys},
    {13, ansi::Mode::cursor_keys},
    {14, ansi::Mode::origin},
    {15, ansi::Mode::mouse_event_any},
    {16, ansi::Mode::mouse_event_button},
    {17, ansi::Mode::mouse_event_normal},
    {18, ansi::Mode::mouse_event_x10},
    {19, ansi::Mode::mouse_format_utf8},
    {20, ansi::Mode::mouse_format_sgr},
    {21, ansi::Mode::focus_event},
    {22, ansi::Mode::bracketed_paste},
};
constexpr size_t kNumberFields[] = {1, 2, 8, 9, 23, 24};

// A position inside a screen: both below 65536 and below its size.
bool inside(uint64_t x, uint64_t y, const Screen& s) {
  return x < s.pages().cols() && y < s.pages().rows();
}
}  // namespace

// The screen tmux shows is the one that takes the pane's output from now on (the
// captures may have left the other one active), with tmux's cursor on it. On the
// alternate screen, tmux's saved cursor is the normal screen's: the mirror's normal
// screen takes it as its cursor and as the cursor that leaving the alternate screen
// (mode 1049) restores.
Viewer::Res Viewer::applyPaneScreens(Pane& pane, std::span<const std::string_view> f,
                                     std::span<const uint64_t> n) {
  Terminal& t = *pane.terminal;
  pane.alternate = f[7] == "1";
  if (pane.alternate) {
    if (!t.switchScreen(ScreenSet::Key::primary)) return Err(Error::OutOfMemory);
    if (inside(n[8], n[9], t.screen())) {
      t.screen().cursorAbsolute(static_cast<uint16_t>(n[8]), static_cast<uint16_t>(n[9]));
      t.saveCursor();
    }
  }
  const auto key = pane.alternate ? ScreenSet::Key::alternate : ScreenSet::Key::primary;
  if (!t.switchScreen(key)) return Err(Error::OutOfMemory);
  Screen& s = t.screen();
  if (inside(n[1], n[2], s))
    s.cursorAbsolute(static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]));
  if (f[4] == "bar") s.cursorSetShape(Screen::CursorShape::bar);
  if (f[4] == "block") s.cursorSetShape(Screen::CursorShape::block);
  if (f[4] == "underline") s.cursorSetShape(Screen::CursorShape::underline);
  return ok();
}

Viewer::Res Viewer::paneState(std::string_view text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    std::string_view f[kPaneFields];
    size_t count = 0;
    std::string_view rest = line;
    Error error = Error::MissingEntry;
    bool good = true;
    for (;;) {
      const size_t semi = rest.find(';');
      if (count == kPaneFields) {
        good = false;
        error = Error::ExtraEntry;
        break;
      }
      f[count++] = rest.substr(0, semi);
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    uint64_t n[kPaneFields] = {};
    const auto pane = good ? sigiled(f[0], '%') : std::nullopt;
    if (good && count < kPaneFields) {
      good = false;
    } else if (good) {
      good = pane.has_value();
      for (size_t i : kNumberFields) {
        const auto v = parseNumber(f[i]);
        good = good && v.has_value();
        if (v) n[i] = *v;
      }
      if (!good) error = Error::FormatError;
    }
    if (!good) {
      kLog.info("failed to parse list-panes line: {}", log::Escaped{line});
      return Err(error);
    }
    Pane* p = panes_.find(*pane);
    if (p == nullptr) {
      kLog.info("received pane state for untracked pane id={}", *pane);
      continue;
    }
    if (auto r = applyPaneScreens(*p, f, n); !r) return r;
    Terminal* t = p->terminal;
    for (const PaneModeField& m : kPaneModes)
      t->setModeValue(m.mode, f[m.field] == "1");
    // A region that breaks top <= bottom < rows is not the pane's: it is left out.
    if (n[23] <= n[24] && n[24] < t->rows())
      t->setScrollingRows(static_cast<uint16_t>(n[23]), static_cast<uint16_t>(n[24]));
    t->tabClear(Terminal::TabClear::all);
    for (std::string_view tabs = f[25];;) {
      const size_t comma = tabs.find(',');
      const auto col = parseNumber(tabs.substr(0, comma));
      if (col && *col < t->cols()) t->tabSetAt(static_cast<uint16_t>(*col));
      if (comma == std::string_view::npos) break;
      tabs.remove_prefix(comma + 1);
    }
  }
  return ok();
}

// "%<pane>;<alternate_on>;<history_size>" lines: which screen each pane is on and
// whether it has a history, kept for its captures; its terminal does not change yet.
Viewer::Res Viewer::paneScreens(std::string_view text) {
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    std::string_view f[3];
    size_t count = 0;
    Error error = Error::MissingEntry;
    for (std::string_view rest = line;;) {
      const size_t semi = rest.find(';');
      if (count == 3) {
        error = Error::ExtraEntry;
        count = 4;
        break;
      }
      f[count++] = rest.substr(0, semi);
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    const auto pane = count == 3 ? sigiled(f[0], '%') : std::nullopt;
    const auto history = count == 3 ? parseNumber(f[2]) : std::nullopt;
    if (count == 3 && (!pane || !history)) error = Error::FormatError;
    if (!pane || !history) {
      kLog.info("failed to parse list-panes line: {}", log::Escaped{line});
      return Err(error);
    }
    if (Pane* p = panes_.find(*pane)) {
      p->alternate = f[1] == "1";
      p->history = *history > 0;
    }
  }
  return ok();
}

Viewer::Res Viewer::tmuxVersion(std::string_view text) {
  const std::string_view v = strip(text, " \t\r\n");
  if (v.empty()) return ok();
  if (v.find(' ') != std::string_view::npos) {
    kLog.info("failed to parse tmux version: {}", log::Escaped{v});
    return Err(Error::ExtraEntry);
  }
  List<char> copy;
  if (!copy.ensureCapacity(alloc_, v.size())) return Err(Error::OutOfMemory);
  v.copy(copy.items, v.size());
  copy.len = v.size();
  version_.deinit(alloc_);
  version_ = copy;
  return ok();
}

}  // namespace nuvix::terminal::tmux
