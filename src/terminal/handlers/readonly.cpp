/*
 * Applies modes, prompt marks and colour requests to the terminal's state, without queueing
 * replies or posting messages. The colour methods go through their list in order, so a later
 * request for the same colour wins. Queries and colours that keptColor does not map to a stored
 * one are passed over silently.
 */
#include "terminal/handlers/readonly.h"

#include "terminal/handlers/color_target.h"

namespace nuvix::terminal::handlers {

ReadonlyHandler::Res ReadonlyHandler::setMode(ansi::Mode mode, bool enabled) {
  return terminal->setMode(mode, enabled);
}

void ReadonlyHandler::markPrompt(page::Row::SemanticPrompt kind) {
  Screen& s = terminal->screen();
  // The mark goes on the row the cursor is on now, so this must run before later output moves the
  // cursor.
  s.cursor().page_row->setSemanticPrompt(kind);
}

void ReadonlyHandler::promptStart(const vt::OscCommand::PromptStart& p) {
  using Kind = vt::OscCommand::PromptKind;
  // Only primary and right prompts carry the redraw setting over; for other kinds the earlier
  // setting stays in force.
  if (p.kind == Kind::primary || p.kind == Kind::right) {
    markPrompt(page::Row::SemanticPrompt::prompt);
    terminal->setShellRedrawsPrompt(p.redraw);
  } else {
    markPrompt(page::Row::SemanticPrompt::prompt_continuation);
  }
}

void ReadonlyHandler::colorOperation(const vt::OscColorRequestList& requests) {
  using vt::OscColorRequest;
  using Kind = vt::OscColorTarget::Kind;
  for (size_t i = 0; i < requests.size(); ++i) {
    const OscColorRequest& r = requests[i];
    const bool set = r.tag == OscColorRequest::Tag::set;
    switch (r.tag) {
      // Set and reset share the target lookup, and `set` picks the call. Special colours match
      // neither branch and change nothing.
      case OscColorRequest::Tag::set:
      case OscColorRequest::Tag::reset:
        if (r.target.kind == Kind::palette) {
          if (set)
            terminal->setPaletteColor(r.target.value, r.color);
          else
            terminal->resetPaletteColor(r.target.value);
        } else if (r.target.kind == Kind::dynamic) {
          if (auto kept = keptColor(static_cast<vt::DynamicColor>(r.target.value))) {
            if (set)
              terminal->setDynamicColor(*kept, r.color);
            else
              terminal->resetDynamicColor(*kept);
          }
        }
        break;
      case OscColorRequest::Tag::reset_palette:
        // Resets the palette in one call; with no surface to inform, there is no need to go entry
        // by entry as the live handler does.
        terminal->resetPaletteColors();
        break;
      // A query would need a reply, and this method returns nothing and has no step that sends
      // one.
      case OscColorRequest::Tag::query:
      case OscColorRequest::Tag::reset_special:
        break;
    }
  }
}

void ReadonlyHandler::kittyColorProtocol(const kitty::ColorRequestList& requests) {
  using kitty::ColorRequest;
  for (const ColorRequest& r : requests) {
    // With queries out of the way, a false `set` below can only mean a reset.
    if (r.tag == ColorRequest::Tag::query) continue;
    const bool set = r.tag == ColorRequest::Tag::set;
    if (r.key.tag == kitty::ColorKind::Tag::palette) {
      if (set)
        terminal->setPaletteColor(r.key.value, r.color);
      else
        terminal->resetPaletteColor(r.key.value);
    } else if (auto kept = keptColor(static_cast<kitty::ColorSpecial>(r.key.value))) {
      if (set)
        terminal->setDynamicColor(*kept, r.color);
      else
        terminal->resetDynamicColor(*kept);
    }
  }
}

}  // namespace nuvix::terminal::handlers
