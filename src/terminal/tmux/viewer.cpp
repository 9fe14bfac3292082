// The viewer's state machine: start-up, the command queue, pane output, layout and
// session changes, and the pane map kept in step with the layouts.
#include "terminal/tmux/viewer.h"

#include <algorithm>
#include <new>

#include "os/log.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::tmux {

namespace {
constexpr vt::RemoteLog kLog{"terminal_tmux_viewer"};
using Tag = Notification::Tag;
}  // namespace

std::string_view errorName(Viewer::Error e) {
  switch (e) {
    case Viewer::Error::OutOfMemory:
      return "OutOfMemory";
    case Viewer::Error::MissingEntry:
      return "MissingEntry";
    case Viewer::Error::ExtraEntry:
      return "ExtraEntry";
    case Viewer::Error::FormatError:
      return "FormatError";
    case Viewer::Error::SyntaxError:
      return "SyntaxError";
    case Viewer::Error::ChecksumMismatch:
      return "ChecksumMismatch";
    case Viewer::Error::InvalidPaneSize:
      return "InvalidPaneSize";
    case Viewer::Error::TooManyPanes:
      return "TooManyPanes";
  }
  return "?";
}

std::string_view enumName(Viewer::Action::Tag tag) {
  switch (tag) {
    case Viewer::Action::Tag::exit:
      return "exit";
    case Viewer::Action::Tag::command:
      return "command";
    case Viewer::Action::Tag::windows:
      return "windows";
  }
  return "?";
}

Viewer::Viewer(Allocator alloc, PaneFeed feed)
    : alloc_(alloc), feed_(feed), commands_(alloc), action_arena_{alloc} {}

Result<void, AllocError> Viewer::init() {
  return commands_.ensureUnusedCapacity(kInitialQueue);
}

void Viewer::freeWindows(List<Window>& windows) {
  for (Window& w : windows.span())
    w.layout_arena.deinit();
  windows.deinit(alloc_);
}

void Viewer::freePane(Pane& pane) {
  if (pane.terminal == nullptr) return;
  pane.terminal->~Terminal();
  alloc_.free(pane.terminal, sizeof(Terminal), alignof(Terminal));
  pane.terminal = nullptr;
}

void Viewer::freeQueue(datastruct::CircBuf<Command>& queue) {
  auto it = queue.iterator(datastruct::CircBuf<Command>::Direction::forward);
  while (const Command* c = it.next())
    if (c->kind == Command::Kind::raw) alloc_.free(const_cast<char*>(c->raw), c->raw_len, 1);
  queue.deleteOldest(queue.len());
  (void)queue.resize(0);
}

void Viewer::deinit() {
  freeWindows(windows_);
  freeQueue(commands_);
  for (Pane& p : panes_.span())
    freePane(p);
  panes_.deinit(alloc_);
  version_.deinit(alloc_);
  actions_.deinit(alloc_);
  action_arena_.deinit();
}

Terminal* Viewer::paneTerminal(uint64_t id) const {
  const Pane* p = panes_.find(id);
  return p != nullptr ? p->terminal : nullptr;
}

std::span<const Viewer::Action> Viewer::becomeDefunct() {
  state_ = State::defunct;
  exit_slot_ = Action{};
  return {&exit_slot_, 1};
}

bool Viewer::queue(std::span<const Command> commands) {
  if (!commands_.ensureUnusedCapacity(commands.size())) return false;
  commands_.appendSlice(commands);
  return true;
}

bool Viewer::appendAction(const Action& a) {
  return actions_.push(alloc_, a).ok();
}

bool Viewer::sendOldest() {
  const Command& oldest = commands_.storage()[commands_.tail()];
  const auto text = formatCommand(oldest, action_arena_);
  if (!text) return false;
  Action a;
  a.tag = Action::Tag::command;
  a.command = *text;
  return appendAction(a);
}

std::span<const Viewer::Action> Viewer::next(const Notification& n) {
  switch (state_) {
    case State::startup_block:
      // tmux's answer to the command that started control mode.
      if (n.tag == Tag::block_end || n.tag == Tag::block_err) state_ = State::startup_session;
      return {};
    case State::startup_session: {
      if (n.tag != Tag::session_changed) return {};
      action_arena_.reset();
      actions_.len = 0;
      session_ = n.id;
      const Command startup[] = {Command::make(Command::Kind::tmux_version),
                                 Command::make(Command::Kind::list_windows)};
      if (!queue(startup) || !sendOldest()) {
        kLog.warn("failed to queue command, becoming defunct");
        return becomeDefunct();
      }
      state_ = State::command_queue;
      return actions_.span();
    }
    case State::command_queue:
      return nextCommand(n);
    case State::defunct:
      kLog.info("received notification in defunct state, ignoring");
      return {};
  }
  return {};
}

std::span<const Viewer::Action> Viewer::nextCommand(const Notification& n) {
  action_arena_.reset();
  actions_.len = 0;
  const bool was_empty = commands_.empty();
  bool send_next = false;
  switch (n.tag) {
    case Tag::block_end:
    case Tag::block_err:
      if (auto r = receivedCommandOutput(n.text, n.tag == Tag::block_err); !r) {
        kLog.warn("failed to process command output, becoming defunct");
        return becomeDefunct();
      }
      send_next = true;
      break;
    case Tag::output:
      feedOutput(n);
      break;
    case Tag::session_changed:
      if (!sessionChanged(n.id)) {
        kLog.warn("failed to handle session change, becoming defunct");
        return becomeDefunct();
      }
      send_next = true;
      break;
    case Tag::layout_change:
      if (!layoutChanged(n)) {
        kLog.warn("failed to handle layout change, becoming defunct");
        return becomeDefunct();
      }
      break;
    case Tag::window_close:
      if (!windowClosed(n.id)) {
        kLog.warn("failed to handle window close, becoming defunct");
        return becomeDefunct();
      }
      break;
    case Tag::window_add: {
      const Command listing = Command::make(Command::Kind::list_windows);
      if (!queue({&listing, 1})) {
        kLog.warn("failed to handle window add, becoming defunct");
        return becomeDefunct();
      }
      break;
    }
    case Tag::exit:
      return becomeDefunct();
    default:
      break;
  }
  if (state_ == State::command_queue && !commands_.empty() && (send_next || was_empty)) {
    if (!sendOldest()) return becomeDefunct();
  }
  return actions_.span();
}

void Viewer::feedOutput(const Notification& n) {
  Terminal* t = paneTerminal(n.id);
  if (t == nullptr) {
    kLog.info("received output for untracked pane id={}", n.id);
    return;
  }
  if (auto r = feed_(*t, n.text, true); !r)
    kLog.warn("failed to process output for pane id={}: {}", n.id, r.error());
}

bool Viewer::sessionChanged(uint64_t id) {
  // The replacement's queue holds the new session's window listing; everything of the
  // old session goes once it is built.
  datastruct::CircBuf<Command> fresh(alloc_);
  if (!fresh.ensureUnusedCapacity(kInitialQueue)) return false;
  fresh.append(Command::make(Command::Kind::list_windows));
  Action empty;
  empty.tag = Action::Tag::windows;
  if (!appendAction(empty)) {
    (void)fresh.resize(0);
    return false;
  }
  freeWindows(windows_);
  for (Pane& p : panes_.span())
    freePane(p);
  panes_.deinit(alloc_);
  freeQueue(commands_);
  commands_ = std::move(fresh);
  session_ = id;
  return true;
}

bool Viewer::layoutChanged(const Notification& n) {
  Window* window = nullptr;
  for (Window& w : windows_.span()) {
    if (w.id == n.id) {
      window = &w;
      break;
    }
  }
  if (window == nullptr) {
    kLog.info("layout change for unknown window id={}", n.id);
    return true;
  }
  // Parsed into a fresh arena: the window keeps its tree until the new one is whole.
  Arena fresh{alloc_};
  auto layout = Layout::parseWithChecksum(fresh, n.text);
  if (!layout) {
    fresh.deinit();
    kLog.info("failed to parse window layout id={} layout={}", n.id, log::Escaped{n.text});
    return false;
  }
  window->layout_arena.deinit();
  window->layout_arena = fresh;
  window->layout = *layout;
  // The window is as large as its layout says: a client's new size (refresh-client -C)
  // reaches the windows this way.
  window->width = layout->width;
  window->height = layout->height;
  Action a;
  a.tag = Action::Tag::windows;
  if (!appendAction(a)) return false;
  if (!syncLayouts(windows_.span())) return false;
  actions_.items[actions_.len - 1].windows = windows_.span();
  return true;
}

// The window goes with the panes no other window shows. tmux writes %window-close for a
// window of the attached session, and %unlinked-window-close once the window has left it
// before the notification went out (kill-window); a window the mirror does not hold is
// one of another session.
bool Viewer::windowClosed(uint64_t id) {
  for (size_t i = 0; i < windows_.len; ++i) {
    if (windows_.items[i].id != id) continue;
    windows_.items[i].layout_arena.deinit();
    windows_.removeAt(i);
    Action a;
    a.tag = Action::Tag::windows;
    if (!appendAction(a)) return false;
    if (!syncLayouts(windows_.span())) return false;
    actions_.items[actions_.len - 1].windows = windows_.span();
    return true;
  }
  return true;
}

namespace {
// A terminal's size is a 16-bit count of cells, at least one.
bool validPaneSize(const Layout& cell) {
  return cell.width != 0 && cell.height != 0 && cell.width <= 65535 && cell.height <= 65535;
}

// Adds the panes of a layout and their cells (a pane named twice counts twice), each
// count stopping just past its limit.
void addLayoutCost(const Layout& cell, uint64_t& panes, uint64_t& cells) {
  if (cell.kind != Layout::Kind::pane) {
    for (const Layout& child : cell.children)
      addLayoutCost(child, panes, cells);
    return;
  }
  panes = std::min(panes + 1, uint64_t{Viewer::kMaxPanes} + 1);
  const uint64_t size =
      std::min<uint64_t>(cell.width, 65536) * std::min<uint64_t>(cell.height, 65536);
  cells = std::min(cells + size, Viewer::kMaxPaneCells + 1);
}
}  // namespace

Viewer::Res Viewer::initLayout(PaneMap<Pane>& fresh, const Layout& cell) {
  if (cell.kind != Layout::Kind::pane) {
    for (const Layout& child : cell.children)
      if (auto r = initLayout(fresh, child); !r) return r;
    return ok();
  }
  if (fresh.find(cell.pane) != nullptr) return ok();  // a pane named twice has one terminal
  if (!validPaneSize(cell)) return Err(Error::InvalidPaneSize);
  const auto cols = static_cast<uint16_t>(cell.width);
  const auto rows = static_cast<uint16_t>(cell.height);
  if (Pane* old = panes_.find(cell.pane)) {
    // The pane takes the size tmux gave its cell (a split, a resize, a client's size).
    Terminal& t = *old->terminal;
    if ((t.cols() != cols || t.rows() != rows) && !t.resize(cols, rows))
      return Err(Error::OutOfMemory);
    if (!fresh.add(alloc_, *old)) return Err(Error::OutOfMemory);
    return ok();
  }
  void* memory = alloc_.alloc(sizeof(Terminal), alignof(Terminal));
  if (memory == nullptr) return Err(Error::OutOfMemory);
  auto* t = new (memory) Terminal();
  Terminal::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_scrollback = kPaneScrollback;
  if (!t->init(alloc_, o)) {
    t->~Terminal();
    alloc_.free(memory, sizeof(Terminal), alignof(Terminal));
    return Err(Error::OutOfMemory);
  }
  if (!fresh.add(alloc_, Pane{cell.pane, t, false, true})) {
    t->~Terminal();
    alloc_.free(memory, sizeof(Terminal), alignof(Terminal));
    return Err(Error::OutOfMemory);
  }
  return ok();
}

Viewer::Res Viewer::syncLayouts(std::span<const Window> windows) {
  PaneMap<Pane> fresh;
  // Undoes this call: the terminals it created go, the old map stays.
  auto undo = [&] {
    for (Pane& p : fresh.span())
      if (panes_.find(p.id) == nullptr) freePane(p);
    fresh.deinit(alloc_);
  };
  // What the layouts ask for is weighed before any terminal is made or grown.
  uint64_t pane_count = 0;
  uint64_t cells = 0;
  for (const Window& w : windows)
    addLayoutCost(w.layout, pane_count, cells);
  if (pane_count > kMaxPanes || cells > kMaxPaneCells) return Err(Error::TooManyPanes);
  for (const Window& w : windows) {
    if (auto r = initLayout(fresh, w.layout); !r) {
      undo();
      return r;
    }
  }
  if (!windows_.ensureCapacity(alloc_, windows.size())) {
    undo();
    return Err(Error::OutOfMemory);
  }
  // New panes are captured once tmux has said which screen it shows each of them on,
  // which decides where their captures go; the pane state then puts cursors and modes
  // back over what the captures did. Room for all of it is made at once.
  size_t created = 0;
  for (const Pane& p : fresh.span())
    created += panes_.find(p.id) == nullptr ? 1 : 0;
  if (created > 0) {
    if (created > SIZE_MAX / 4 || !commands_.ensureUnusedCapacity(created * 3 + 2)) {
      undo();
      return Err(Error::OutOfMemory);
    }
    commands_.append(Command::make(Command::Kind::pane_screens));
    for (const Pane& p : fresh.span()) {
      if (panes_.find(p.id) != nullptr) continue;
      commands_.append(Command::make(Command::Kind::pane_history, p.id, false));
      commands_.append(Command::make(Command::Kind::pane_visible, p.id, false));
      commands_.append(Command::make(Command::Kind::pane_visible, p.id, true));
    }
    commands_.append(Command::make(Command::Kind::pane_state));
  }
  if (windows.data() != windows_.items) {
    for (Window& w : windows_.span())
      w.layout_arena.deinit();
    windows_.len = 0;
    for (const Window& w : windows)
      windows_.items[windows_.len++] = w;
  }
  // Panes that no longer occur in any layout go with their terminals.
  for (Pane& old : panes_.span())
    if (fresh.find(old.id) == nullptr) freePane(old);
  panes_.deinit(alloc_);
  panes_ = fresh;
  return ok();
}

size_t decodeOctalEscapes(std::string_view in, size_t& pos, std::span<char> out) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  size_t n = 0;
  while (pos < in.size() && n < out.size()) {
    const char c = in[pos];
    if (c == '\\' && in.size() - pos >= 4 && octal(in[pos + 1]) && octal(in[pos + 2]) &&
        octal(in[pos + 3]) && in[pos + 1] <= '3') {
      out[n++] = static_cast<char>((in[pos + 1] - '0') * 64 + (in[pos + 2] - '0') * 8 +
                                   (in[pos + 3] - '0'));
      pos += 4;
      continue;
    }
    out[n++] = c;
    ++pos;
  }
  return n;
}

}  // namespace nuvix::terminal::tmux
