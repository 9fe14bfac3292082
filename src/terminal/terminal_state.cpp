/*
 * Takes in what the host reports about the terminal and stores it in the shared `flags_` and
 * `colors_`. The palette setters also raise `kDirtyPalette`, which is not cleared here. New
 * configured colours give way to palette entries whose mask bit is set.
 */
#include "terminal/terminal.h"

namespace nuvix::terminal {

// ---- what the host reports ----

void Terminal::setPixelSize(uint32_t width_px, uint32_t height_px) {
  width_px_ = width_px;
  height_px_ = height_px;
}

void Terminal::setFocused(bool focused) {
  flags_.set(Flags::kFocused, focused);
}

void Terminal::setPasswordInput(bool password) {
  flags_.set(Flags::kPasswordInput, password);
}

void Terminal::setShellRedrawsPrompt(bool redraws) {
  flags_.set(Flags::kShellRedrawsPrompt, redraws);
}

void Terminal::setSearchViewportDirty(bool dirty) {
  flags_.set(Flags::kSearchViewportDirty, dirty);
}

// ---- colours ----

void Terminal::setPaletteColor(uint8_t index, ansi::RGB rgb) {
  colors_.palette.set(index, rgb);
  flags_.set(Flags::kDirtyPalette, true);
}

void Terminal::resetPaletteColor(uint8_t index) {
  colors_.palette.reset(index);
  flags_.set(Flags::kDirtyPalette, true);
}

void Terminal::resetPaletteColors() {
  ansi::DynamicPalette& palette = colors_.palette;
  // Goes through `resetPaletteColor` for masked entries alone, so with no mask bit set the dirty
  // flag stays as it was.
  for (size_t k = 0; k < palette.mask.size(); ++k)
    if (palette.mask.test(k)) resetPaletteColor(static_cast<uint8_t>(k));
}

void Terminal::setDynamicColor(Colors::Dynamic which, ansi::RGB rgb) {
  colors_.get(which).set(rgb);
}

void Terminal::resetDynamicColor(Colors::Dynamic which) {
  colors_.get(which).reset();
}

void Terminal::setConfiguredColors(const ansi::Palette& palette, ansi::RGB background,
                                   ansi::RGB foreground, std::optional<ansi::RGB> cursor) {
  ansi::DynamicPalette& p = colors_.palette;
  p.configured = palette;
  for (size_t i = 0; i < p.current.size(); ++i) {
    // A set mask bit keeps the current colour: with only bit 1 set, entry 1 stays while entry 2
    // takes `palette[2]`. `configured` still receives the whole new palette.
    if (!p.mask.test(i)) p.current[i] = palette[i];
  }
  flags_.set(Flags::kDirtyPalette, true);
  colors_.background.default_value = background;
  colors_.foreground.default_value = foreground;
  colors_.cursor.default_value = cursor;
}

}  // namespace nuvix::terminal
