// The tmux viewer: the control-mode mirror of one surface. It follows the session a
// control-mode client is attached to: its windows with their layouts, and one terminal
// per pane that receives the pane's output. It draws nothing and sends nothing itself;
// each notification is answered with actions for its host: command lines to write to
// tmux, the window list after a change, or `exit` once it has failed ("defunct").
//
//   Viewer v(alloc, feed);                   // feed: how pane bytes reach a terminal
//   for (const Viewer::Action& a : v.next(notification)) …   // valid until the next call
//   v.deinit();
//
// It sends one command at a time: a command's line goes out when it is queued into an
// empty queue or when the block answering the command before it has arrived, and every
// block answers the oldest queued command. Start-up runs: tmux's first block (skipped),
// %session-changed (the version command goes out, the window listing is queued), the
// version block, the listing (windows, layouts and pane terminals built; for the new
// panes which screen tmux shows each on, three captures per pane and the pane state),
// then one capture or state per block. Layout changes resize the pane terminals and windows to what
// tmux reports, and a closed window goes with its panes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/circ_buf.h"
#include "datastruct/result.h"
#include "terminal/terminal.h"
#include "terminal/tmux/control.h"
#include "terminal/tmux/layout.h"
#include "terminal/tmux/memory.h"
#include "terminal/tmux/pane_map.h"

namespace nuvix::terminal::tmux {

// A queued tmux command.
struct Command {
  enum class Kind : uint8_t {
    list_windows,
    pane_history,
    pane_visible,
    pane_state,
    tmux_version,
    raw,
    // Which screen tmux shows each pane on: asked before new panes are captured.
    pane_screens,
  };
  Kind kind = Kind::list_windows;
  uint64_t pane_id = 0;    // pane_history, pane_visible
  bool alternate = false;  // pane_history, pane_visible: the alternate screen
  // raw: a command line owned by the command (the viewer's allocator).
  const char* raw = nullptr;
  size_t raw_len = 0;

  static Command make(Kind kind, uint64_t pane_id = 0, bool alternate = false) {
    Command c;
    c.kind = kind;
    c.pane_id = pane_id;
    c.alternate = alternate;
    return c;
  }
};

// The command's line, ending in "\n", copied into `arena`; none when memory runs out.
std::optional<std::string_view> formatCommand(const Command& command, Arena& arena);

class Viewer {
 public:
  enum class State : uint8_t { startup_block, startup_session, defunct, command_queue };
  enum class Error : uint8_t {
    OutOfMemory,
    MissingEntry,
    ExtraEntry,
    FormatError,
    SyntaxError,
    ChecksumMismatch,
    // A pane of no cells, or of more than 65535 columns or rows.
    InvalidPaneSize,
    // More panes, or more cells in all panes, than the mirror keeps.
    TooManyPanes,
  };

  // Applies bytes to a pane's terminal through a fresh read-only stream; `tmux_escaped`
  // bytes carry tmux's octal escapes (\ooo), which are decoded first.
  using PaneFeed = Result<void, Terminal::Error> (*)(Terminal& terminal, std::string_view bytes,
                                                     bool tmux_escaped);

  struct Window {
    uint64_t id = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    Arena layout_arena;  // owns `layout`
    Layout layout;
  };
  struct Pane {
    uint64_t id = 0;
    Terminal* terminal = nullptr;  // owned
    // Whether tmux showed the pane on its alternate screen at the last pane state: its
    // capture without -a is then the alternate screen, and with -a the saved normal one.
    bool alternate = false;
    // Whether tmux holds lines in the pane's history, asked with the screen before the
    // pane is captured.
    bool history = true;
  };
  struct Action {
    enum class Tag : uint8_t { exit, command, windows };
    Tag tag = Tag::exit;
    std::string_view command;         // command: one line ending in "\n"
    std::span<const Window> windows;  // windows: the viewer's own list
  };

  static constexpr size_t kInitialQueue = 8;
  static constexpr size_t kPaneScrollback = 10000;
  // What the mirror keeps at most, whatever layouts the remote side sends: panes, and
  // cells of all pane screens together (a client of 4096 by 4096 cells).
  static constexpr size_t kMaxPanes = 16384;
  static constexpr uint64_t kMaxPaneCells = uint64_t{1} << 24;

  Viewer(Allocator alloc, PaneFeed feed);
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  ~Viewer() { deinit(); }

  // The queue's first room; OutOfMemory leaves a viewer that deinit frees.
  Result<void, AllocError> init();
  void deinit();

  // Answers one notification (any but enter and exit, which the host handles). Never
  // fails: a failure makes the viewer defunct and the answer the single `exit`.
  std::span<const Action> next(const Notification& n);

  State state() const { return state_; }
  uint64_t session() const { return session_; }
  std::string_view serverVersion() const { return {version_.items, version_.len}; }
  std::span<const Window> windows() const { return windows_.span(); }
  std::span<const Pane> panes() const { return panes_.span(); }
  // The pane's terminal, or null for a pane the mirror does not track.
  Terminal* paneTerminal(uint64_t id) const;
  const datastruct::CircBuf<Command>& commands() const { return commands_; }

 private:
  using Res = Result<void, Error>;

  std::span<const Action> nextCommand(const Notification& n);
  std::span<const Action> becomeDefunct();
  bool queue(std::span<const Command> commands);
  bool appendAction(const Action& a);
  bool sendOldest();
  void feedOutput(const Notification& n);
  bool sessionChanged(uint64_t id);
  bool layoutChanged(const Notification& n);
  bool windowClosed(uint64_t id);

  // Makes `panes_` match the layouts of `windows`, queues the captures of new panes and
  // installs `windows` as the window list (taking over their arenas) unless it is it.
  Res syncLayouts(std::span<const Window> windows);
  Res initLayout(PaneMap<Pane>& fresh, const Layout& cell);
  void freeWindows(List<Window>& windows);
  void freePane(Pane& pane);
  void freeQueue(datastruct::CircBuf<Command>& queue);

  // The output of the oldest queued command (viewer_commands.cpp).
  Res receivedCommandOutput(std::string_view text, bool is_error);
  Res listWindows(std::string_view text);
  Res replayCapture(const Command& c, std::string_view text);
  Res paneState(std::string_view text);
  Res paneScreens(std::string_view text);
  Res applyPaneScreens(Pane& pane, std::span<const std::string_view> fields,
                       std::span<const uint64_t> numbers);
  Res tmuxVersion(std::string_view text);

  Allocator alloc_;
  PaneFeed feed_;
  State state_ = State::startup_block;
  uint64_t session_ = 0;
  List<char> version_;
  datastruct::CircBuf<Command> commands_;
  List<Window> windows_;
  PaneMap<Pane> panes_;
  Arena action_arena_;
  List<Action> actions_;
  Action exit_slot_;
};

std::string_view errorName(Viewer::Error e);
std::string_view enumName(Viewer::Action::Tag tag);

// The text form of an action for log lines, cut with "..." where it does not fit.
template <size_t N>
void formatAction(vt::TextBuffer<N>& out, const Viewer::Action& a);

// Decodes tmux's octal escapes (a backslash and three octal digits stand for one byte)
// from `in`, starting at `pos`, into `out`, as far as `out` has room; `pos` moves past
// what was read. Returns the bytes written.
size_t decodeOctalEscapes(std::string_view in, size_t& pos, std::span<char> out);

// ---- text form -------------------------------------------------------------------

namespace detail {
template <size_t N>
void putLayout(vt::TextBuffer<N>& out, const Layout& l, size_t depth) {
  if (depth >= 2) {
    out.put(".{ ... }");
    return;
  }
  out.put(".{ .width = ");
  out.putNumber(l.width);
  out.put(", .height = ");
  out.putNumber(l.height);
  out.put(", .x = ");
  out.putNumber(l.x);
  out.put(", .y = ");
  out.putNumber(l.y);
  out.put(", .content = .{ .");
  if (l.kind == Layout::Kind::pane) {
    out.put("pane = ");
    out.putNumber(l.pane);
  } else {
    out.put(l.kind == Layout::Kind::horizontal ? "horizontal = { " : "vertical = { ");
    for (size_t i = 0; i < l.children.size(); ++i) {
      if (i > 0) out.put(", ");
      putLayout(out, l.children[i], depth + 1);
    }
    out.put(" }");
  }
  out.put(" } }");
}
}  // namespace detail

template <size_t N>
void formatAction(vt::TextBuffer<N>& out, const Viewer::Action& a) {
  out.put("terminal.tmux.viewer.Viewer.Action{ .");
  out.put(enumName(a.tag));
  out.put(" = ");
  switch (a.tag) {
    case Viewer::Action::Tag::exit:
      out.put("void");
      break;
    case Viewer::Action::Tag::command:
      out.putChar('"');
      out.put(detail::trimSpace(a.command));
      out.putChar('"');
      break;
    case Viewer::Action::Tag::windows:
      out.put("{ ");
      for (size_t i = 0; i < a.windows.size(); ++i) {
        const Viewer::Window& w = a.windows[i];
        if (i > 0) out.put(", ");
        out.put(".{ .id = ");
        out.putNumber(w.id);
        out.put(", .width = ");
        out.putNumber(w.width);
        out.put(", .height = ");
        out.putNumber(w.height);
        out.put(", .layout_arena = .{ ... }, .layout = ");
        detail::putLayout(out, w.layout, 0);
        out.put(" }");
      }
      out.put(" }");
      break;
  }
  out.put(" }");
}

}  // namespace nuvix::terminal::tmux
