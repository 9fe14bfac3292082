// Kitty graphics on the terminal: the terminal as graphics execution sees it (the active
// screen's image store, rows and cursor, the size in cells and pixels, line feed and
// cursor positioning), and the entry the stream handler calls at the end of a graphics
// command.
#pragma once

#include <optional>

#include "datastruct/allocator.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/kitty/graphics_exec.h"
#include "terminal/kitty/graphics_image.h"
#include "terminal/terminal.h"

namespace nuvix::terminal {

class KittyGraphicsTerminal final : public kitty::TerminalView {
 public:
  // `release`, when given, lets go of the caller's lock around decoding.
  explicit KittyGraphicsTerminal(terminal::Terminal& t, kitty::LockRelease* release = nullptr)
      : t_(t), release_(release) {}

  kitty::ImageStorage& images() override { return t_.screen().kitty_images; }
  page::PageList& pages() override { return t_.screen().pages(); }
  const page::PageList::Pin& cursorPin() const override { return *t_.screen().cursor().page_pin; }
  page::Coordinate cursor() const override;
  kitty::GridSize size() const override;
  Result<void, page::Error> index() override { return t_.index(); }
  void setCursorPos(uint16_t row, uint16_t col) override { t_.setCursorPos(row, col); }
  void runUnlocked(void (*work)(void*), void* context) override {
    if (release_ != nullptr)
      release_->runUnlocked(work, context);
    else
      work(context);
  }

 private:
  terminal::Terminal& t_;
  kitty::LockRelease* release_;
};

// Runs one kitty graphics command on the active screen; the answer to send, if any.
// `release`, when given, lets go of the caller's lock while an image is decoded.
std::optional<kitty::Response> executeKittyGraphics(
    Allocator allocator, Terminal& terminal, const kitty::Command& command,
    kitty::MediaPolicy policy = kitty::MediaPolicy::direct_only,
    kitty::LockRelease* release = nullptr);

}  // namespace nuvix::terminal
