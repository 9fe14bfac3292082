// Terminal resize and DECCOLM.
//
// The terminal keeps one size for itself, its tab stops and both screens. Everything
// that can fail is done before the size is stored: the new tab stops are made first, the
// alternate screen (never reflowed) is resized, then the primary screen; when the primary
// cannot be resized the alternate screen is put back (or, when that fails too and it is
// not shown, dropped: it is made again at the terminal's size on its next use), and the
// terminal keeps its old size.
#include "os/log.h"
#include "terminal/terminal.h"

namespace nuvix::terminal {

namespace {

constexpr log::Scoped kLog{"terminal"};
using page::Row;

// Shell integration redraws its prompt after a resize: the prompt rows below the last
// command output are cleared so that the redraw does not leave a copy behind.
void clearPrompt(Screen& screen) {
  page::PageList& pages = screen.pages();
  const page::PageList::Pin top = pages.getTopLeft(page::Tag::active);
  std::optional<page::PageList::Pin> start;
  page::PageList::Pin cur = *screen.cursor().page_pin;
  while (true) {
    bool stop = false;
    switch (cur.row()->semanticPrompt()) {
      case Row::SemanticPrompt::unmarked:
        break;
      case Row::SemanticPrompt::prompt:
      case Row::SemanticPrompt::prompt_continuation:
        start = cur;
        stop = true;
        break;
      case Row::SemanticPrompt::input:
        if (start)
          stop = true;
        else
          start = cur;
        break;
      default:
        stop = true;
        break;
    }
    if (stop || (cur.node == top.node && cur.y == top.y)) break;
    auto up = cur.up(1);
    if (!up) break;
    cur = *up;
  }
  if (!start) return;
  for (std::optional<page::PageList::Pin> p = page::PageList::Pin{start->node, start->y, 0, false};
       p; p = p->down(1)) {
    page::Page& pg = p->node->data;
    pg.clearCells(p->row(), 0, pg.size.cols);
    p->row()->set(Row::kDirty, true);
  }
}

}  // namespace

Result<void, Terminal::Error> Terminal::resize(uint16_t new_cols, uint16_t new_rows) {
  return resizeScreens(new_cols, new_rows, false);
}

Result<void, Terminal::Error> Terminal::resizeScreens(uint16_t new_cols, uint16_t new_rows,
                                                      bool column_switch) {
  Screen& primary = *screens_.get(ScreenSet::Key::primary);
  // A resize from the surface to the size a column switch left brings the history that
  // the switch set aside back all the same (or undoes the switch still deferred).
  const bool history_aside =
      !column_switch && (primary.pages().historyAside() || primary.resizeDeferredPending());
  if (new_cols == cols_ && new_rows == rows_ && !history_aside) return ok();
  if (new_cols == 0 || new_rows == 0) return Err(Error::OutOfMemory);

  std::optional<Tabstops> tabs;
  if (new_cols != cols_) {
    auto made = Tabstops::init(alloc_, new_cols, kTabInterval);
    if (!made) return Err(Error::OutOfMemory);
    tabs = std::move(*made);
  }

  if (!isAlternateActive() && flags_.get(Flags::kShellRedrawsPrompt)) clearPrompt(primary);

  Screen* alternate =
      screens_.has(ScreenSet::Key::alternate) ? screens_.get(ScreenSet::Key::alternate) : nullptr;
  if (alternate) {
    if (auto r = alternate->resizeInternal(new_cols, new_rows, false); !r) return r;
  }
  const bool reflow = modes_.get(ansi::Mode::wraparound);
  // Behind the alternate screen the primary takes its size when it is next shown or read.
  auto resized = isAlternateActive()
                     ? primary.resizeDeferred(new_cols, new_rows, reflow, column_switch)
                 : column_switch ? primary.resizeColumnSwitch(new_cols, new_rows, reflow)
                                 : primary.resizeInternal(new_cols, new_rows, reflow);
  if (auto r = resized; !r) {
    if (alternate && !alternate->resizeInternal(cols_, rows_, false)) {
      if (isAlternateActive())
        kLog.err("failed to restore the alternate screen after a failed resize");
      else
        screens_.remove(alloc_, ScreenSet::Key::alternate);
    }
    return r;
  }

  if (tabs) tabstops_ = std::move(*tabs);
  flags_.set(Flags::kDirtyClear, true);
  cols_ = new_cols;
  rows_ = new_rows;
  scrolling_region_ = {0, static_cast<uint16_t>(new_rows - 1), 0,
                       static_cast<uint16_t>(new_cols - 1)};
  return ok();
}

Result<void, Terminal::Error> Terminal::deccolm(bool columns_132) {
  if (!modes_.get(ansi::Mode::enable_mode_3)) {
    modes_.set(ansi::Mode::column_132, false);
    return ok();
  }
  modes_.set(ansi::Mode::column_132, columns_132);
  if (auto r = resizeScreens(columns_132 ? 132 : 80, rows_, true); !r) return r;
  eraseDisplay(ansi::EraseDisplayMode::complete, false);
  setCursorPos(1, 1);
  return ok();
}

}  // namespace nuvix::terminal
