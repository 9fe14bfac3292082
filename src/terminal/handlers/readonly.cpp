#include "terminal/handlers/readonly.h"

namespace nuvix::terminal::handlers {

ReadonlyHandler::Res ReadonlyHandler::setMode(ansi::Mode mode, bool enabled) {
  return terminal->setMode(mode, enabled);
}

void ReadonlyHandler::markPrompt(page::Row::SemanticPrompt kind) {
  Screen& s = terminal->screen();
  s.cursor().page_row->setSemanticPrompt(kind);
}

void ReadonlyHandler::promptStart(const vt::OscCommand::PromptStart& p) {
  using Kind = vt::OscCommand::PromptKind;
  if (p.kind == Kind::primary || p.kind == Kind::right) {
    markPrompt(page::Row::SemanticPrompt::prompt);
    terminal->flags.set(Terminal::Flags::kShellRedrawsPrompt, p.redraw);
  } else {
    markPrompt(page::Row::SemanticPrompt::prompt_continuation);
  }
}

void ReadonlyHandler::setPalette(uint8_t index, ansi::RGB rgb) {
  terminal->colors.palette.set(index, rgb);
  terminal->flags.set(Terminal::Flags::kDirtyPalette, true);
}

void ReadonlyHandler::resetPalette(uint8_t index) {
  terminal->colors.palette.reset(index);
  terminal->flags.set(Terminal::Flags::kDirtyPalette, true);
}

ansi::DynamicRGB* ReadonlyHandler::dynamicColor(vt::DynamicColor c) {
  switch (c) {
    case vt::DynamicColor::foreground:
      return &terminal->colors.foreground;
    case vt::DynamicColor::background:
      return &terminal->colors.background;
    case vt::DynamicColor::cursor:
      return &terminal->colors.cursor;
    default:
      return nullptr;
  }
}

void ReadonlyHandler::colorOperation(const vt::OscColorRequestList& requests) {
  using vt::OscColorRequest;
  using Kind = vt::OscColorTarget::Kind;
  for (size_t i = 0; i < requests.size(); ++i) {
    const OscColorRequest& r = requests[i];
    switch (r.tag) {
      case OscColorRequest::Tag::set:
        if (r.target.kind == Kind::palette) {
          setPalette(r.target.value, r.color);
        } else if (r.target.kind == Kind::dynamic) {
          if (auto* c = dynamicColor(static_cast<vt::DynamicColor>(r.target.value)))
            c->set(r.color);
        }
        break;
      case OscColorRequest::Tag::reset:
        if (r.target.kind == Kind::palette) {
          resetPalette(r.target.value);
        } else if (r.target.kind == Kind::dynamic) {
          if (auto* c = dynamicColor(static_cast<vt::DynamicColor>(r.target.value))) c->reset();
        }
        break;
      case OscColorRequest::Tag::reset_palette: {
        ansi::DynamicPalette& palette = terminal->colors.palette;
        for (size_t k = 0; k < palette.mask.size(); ++k)
          if (palette.mask.test(k)) resetPalette(static_cast<uint8_t>(k));
        palette.mask.reset();
        break;
      }
      case OscColorRequest::Tag::query:
      case OscColorRequest::Tag::reset_special:
        break;
    }
  }
}

void ReadonlyHandler::kittyColorProtocol(const kitty::ColorRequestList& requests) {
  using kitty::ColorRequest;
  using kitty::ColorSpecial;
  for (const ColorRequest& r : requests) {
    if (r.tag == ColorRequest::Tag::query) continue;
    const bool set = r.tag == ColorRequest::Tag::set;
    if (r.key.tag == kitty::ColorKind::Tag::palette) {
      if (set)
        setPalette(r.key.value, r.color);
      else
        resetPalette(r.key.value);
      continue;
    }
    ansi::DynamicRGB* c = nullptr;
    switch (static_cast<ColorSpecial>(r.key.value)) {
      case ColorSpecial::foreground:
        c = &terminal->colors.foreground;
        break;
      case ColorSpecial::background:
        c = &terminal->colors.background;
        break;
      case ColorSpecial::cursor:
        c = &terminal->colors.cursor;
        break;
      default:
        break;
    }
    if (c == nullptr) continue;
    if (set)
      c->set(r.color);
    else
      c->reset();
  }
}

}  // namespace nuvix::terminal::handlers
