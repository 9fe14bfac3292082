// Links under the pointer: pattern links and OSC 8 hyperlinks, and the hover state the
// host and the renderer are told about.
#include <cstdlib>
#include <cstring>

#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Decides which link, if any, lies under a pointer position and turns the answer into hover state.
// linkAtPos does the finding: a hyperlink on the cell itself comes first, then the configured
// patterns run over the text of the whole line. mouseRefreshLinks builds on it and fills a
// LinkHover with shape, URL and render request, while osc8URI and regexLinkSelectionString turn a
// found link into text. These methods read terminal state but do not take the renderer state lock
// themselves, so the caller must hold it.
constexpr log::Scoped kLog{"surface"};

using Pin = terminal::page::PageList::Pin;
using input::mouse_encode::EventMode;

// The pointer shape of a hovered link.
constexpr int64_t kPointerShape = 3;

bool urlByte(char c) {
  return renderer::isURLContinuationByte(static_cast<uint8_t>(c));
}

// The length of the line break at `i` (an LF, or a CR LF pair) that splits a URL: not
// first or last in the text, with URL bytes on both sides; 0 when there is none.
size_t urlBreakAt(std::string_view t, size_t i) {
  if (i == 0) return 0;
  size_t n = 0;
  if (t[i] == '\n')
    n = 1;
  else if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
    n = 2;
  // `i + n` is the first byte after the break. When it equals the size, the break ends the text
  // and the read of `t[i + n]` below would be out of range.
  if (n == 0 || i + n >= t.size()) return 0;
  return urlByte(t[i - 1]) && urlByte(t[i + n]) ? n : 0;
}

// `text` without the line breaks that split a URL, with the pin of every byte kept
// (when `map` is given); none when nothing was left out.
struct Joined {
  std::string text;
  // Runs parallel to `text`, one pin per byte, so a match's byte offsets index both. Stays empty
  // when no pins were passed in.
  std::vector<Pin> map;
};
// `map`, when given, must hold a pin for every byte of `text`. Returning nothing for unbroken text
// lets callers use the original view and skip a second search.
std::optional<Joined> joinUrlBreaks(std::string_view text, const Pin* map) {
  Joined out;
  bool dropped = false;
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = urlBreakAt(text, i)) {
      // Neither the break's bytes nor their pins are copied, which keeps both arrays in step:
      // "ab\ncd" becomes "abcd" with the pins of bytes 0, 1, 3 and 4.
      i += n;
      dropped = true;
      continue;
    }
    out.text.push_back(text[i]);
    if (map != nullptr) out.map.push_back(map[i]);
    ++i;
  }
  if (!dropped) return std::nullopt;
  return out;
}

Error fromText(terminal::page::SelectionStringError e) {
  return e == terminal::page::SelectionStringError::OutOfMemory ? Error::OutOfMemory
                                                                : Error::Unexpected;
}

// For these two modes the held modifiers must match the entry's own; the other modes match
// whatever is held.
bool carriesMods(config::Link::Highlight h) {
  return h == config::Link::Highlight::always_mods || h == config::Link::Highlight::hover_mods;
}

}  // namespace

// An empty result means no link; an error means that reading the line or running a pattern failed.
Result<std::optional<Surface::LinkAt>, Error> Surface::linkAtPos(double x, double y) {
  using Found = std::optional<LinkAt>;
  const std::optional<Pin> pin = viewportPinLocked(pointerCell(x, y));
  if (!pin) {
    kLog.warn("failed to get pin for clicked point");
    return Found{};
  }
  terminal::Screen& screen = terminal_.screen();

  // A copy, because shift is removed when it serves to bypass mouse reporting. With reporting on
  // and shift not capturable, shift+super counts as plain super in the exact comparisons below.
  input::Mods mods = mouse_.modifiers;
  if (mouseEventLocked() != EventMode::none && (mods & input::mods::shift) &&
      !shiftCapturableLocked())
    mods &= static_cast<input::Mods>(~input::mods::shift);

  // Tested before the pattern configuration, so OSC 8 links work with no patterns set up. The
  // one-cell selection is enough, since osc8URI needs just its start pin.
  if (mods == input::mods::super && pin->cell()->hyperlink())
    return Found{LinkAt{LinkAt::Kind::osc8, terminal::page::Selection(*pin, *pin, false)}};
  if (config_.links.empty() || !config_.link_patterns) return Found{};

  const std::optional<terminal::page::Selection> line =
      screen.selectLine({*pin, std::nullopt, false});
  if (!line) return Found{};
  terminal::page::SelectionStringMap map;
  auto text = screen.selectionString(alloc_, {*line, false, &map});
  if (!text) return Err(fromText(text.error()));
  struct Release {
    Allocator alloc;
    terminal::page::OwnedText& text;
    terminal::page::SelectionStringMap& map;
    // Frees the text and the pin map on every return below, including the error returns out of the
    // pattern search.
    ~Release() {
      text.deinit(alloc);
      map.deinit(alloc);
    }
  } release{alloc_, *text, map};

  // The map's own string is searched, not `text`, because the pins in `map.map` are indexed by its
  // bytes.
  const std::string_view plain = map.string.view();
  const std::optional<Joined> joined = joinUrlBreaks(plain, map.map);
  const renderer::LinkPatterns& patterns = *config_.link_patterns;

  // The first match of pattern `index` in `t` (bytes mapped by `pins`) that covers the
  // pointer's cell.
  auto search = [&](size_t index, std::string_view t,
                    const Pin* pins) -> Result<std::optional<terminal::page::Selection>, Error> {
    size_t offset = 0;
    // `<=` permits one last search at the very end of the text, where an empty match is still
    // possible.
    while (offset <= t.size()) {
      auto found = renderer::searchLinkPattern(patterns, index, t, offset);
      if (!found) {
        return Err(found.error() == renderer::LinkScanError::OutOfMemory ? Error::OutOfMemory
                                                                         : Error::Unexpected);
      }
      if (!*found) break;
      const auto [begin, end] = **found;
      if (end > begin) {
        // `end` is exclusive, so the last covered cell belongs to byte `end - 1`.
        const terminal::page::Selection sel(pins[begin], pins[end - 1], false);
        if (sel.contains(screen.pages(), *pin)) return std::optional(sel);
        offset = end;
      } else {
        // An empty match covers no cell. Stepping one past it keeps the loop moving: a match at 5
        // to 5 continues from 6.
        offset = begin + 1;
      }
    }
    return std::optional<terminal::page::Selection>{};
  };

  // Index `i` names both the entry and its compiled pattern, so the two lists must keep the same
  // order. The first entry that covers the pointer wins.
  for (size_t i = 0; i < config_.links.size() && i < patterns.size(); ++i) {
    const DerivedConfig::Link& entry = config_.links[i];
    if (carriesMods(entry.highlight) && entry.highlight_mods != mods) continue;
    // The joined text goes first so that a URL split over lines is found whole; the plain text
    // then serves patterns that match only with the breaks in place.
    if (joined) {
      auto sel = search(i, joined->text, joined->map.data());
      if (!sel) return Err(sel.error());
      if (*sel) return Found{LinkAt{LinkAt::Kind::regex, **sel}};
    }
    auto sel = search(i, plain, map.map);
    if (!sel) return Err(sel.error());
    if (*sel) return Found{LinkAt{LinkAt::Kind::regex, **sel}};
  }
  return Found{};
}

// The view refers to page memory, so copy it before the lock is released or the page changes.
std::optional<std::string_view> Surface::osc8URI(const Pin& pin) {
  if (pin.node == nullptr) return std::nullopt;
  const terminal::page::Page& page = pin.node->data;
  const std::optional<uint16_t> id = page.lookupHyperlink(pin.cell());
  if (!id) return std::nullopt;
  return page.hyperlink_set.get(page.memory, *id).uriIn(page.memory);
}

// The result is a NUL-terminated malloc block that the caller releases with std::free.
Result<char*, Error> Surface::regexLinkSelectionString(const terminal::page::Selection& selection,
                                                       bool trim) {
  auto text = terminal_.screen().selectionString(alloc_, {selection, trim, nullptr});
  if (!text) return Err(fromText(text.error()));
  const std::optional<Joined> joined = joinUrlBreaks(text->view(), nullptr);
  const std::string_view result = joined ? std::string_view(joined->text) : text->view();
  auto* out = static_cast<char*>(std::malloc(result.size() + 1));
  if (out != nullptr) {
    if (!result.empty()) std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
  }
  // Released only after the copy, because `result` may view it, and before the null check, so that
  // a failed malloc does not leak it.
  text->deinit(alloc_);
  if (out == nullptr) return Err(Error::OutOfMemory);
  return out;
}

Result<Surface::LinkHover, Error> Surface::mouseRefreshLinks(float x, float y,
                                                             MouseState::Cell cell,
                                                             bool was_hovering) {
  LinkHover out;
  // Returns before the stored cell or the hover flag is touched, so a pointer left of or above the
  // surface changes nothing.
  if (x < 0 || y < 0) return out;
  mouse_.link_cell = cell;

  // A left-button drag away from the pressed cell is selecting, not pointing at links.
  bool dragging = false;
  if (mouse_.button_states[static_cast<size_t>(input::MouseButton::left)] != 0) {
    if (const Pin* click = clickPinLocked()) {
      const auto at =
          terminal_.screen().pages().pointFromPin(terminal::page::Tag::viewport, *click);
      // Pressed at column 5 and now at column 6 of the same row is a drag. A click pin without a
      // viewport point does not count as one.
      dragging = at && (at->coord.x != cell.col || at->coord.y != cell.row);
    }
  }

  std::optional<LinkAt> link;
  if (!dragging) {
    auto found = linkAtPos(x, y);
    if (!found) return Err(found.error());
    link = *found;
  }
  if (link) {
    std::string url;
    bool preview = false;
    if (link->kind == LinkAt::Kind::osc8) {
      const std::optional<std::string_view> uri = osc8URI(link->selection.start());
      if (!uri) {
        kLog.warn("failed to get URI for OSC8 hyperlink");
        // Clearing the link sends control to the no-link path below, which ends an earlier hover.
        link.reset();
      } else {
        url.assign(*uri);
        // OSC 8 links are previewed unless the setting is false_, pattern links only when it is
        // true_; a value between the two previews OSC 8 links alone.
        preview = config_.link_previews != config::LinkPreviews::false_;
      }
    } else {
      auto text = terminal_.screen().selectionString(alloc_, {link->selection, false, nullptr});
      if (!text) return Err(fromText(text.error()));
      url.assign(text->view());
      text->deinit(alloc_);
      preview = config_.link_previews == config::LinkPreviews::true_;
    }
    if (link) {
      renderer_state_.mouse.point = terminal::page::Coordinate{cell.col, cell.row};
      hovering_link_ = true;
      terminal_.screen().dirty |= terminal::Screen::kDirtyHyperlinkHover;
      out.shape = kPointerShape;
      if (preview) out.url = std::move(url);
      out.render = true;
      return out;
    }
  }
  // No link: a hover that ends gives the pointer back its shape and the host no URL.
  hovering_link_ = false;
  // Without an earlier hover `out` keeps its defaults, so moving over plain text asks for no
  // redraw.
  if (was_hovering) {
    out.shape = static_cast<int64_t>(terminal_.mouseShape());
    out.url = std::string();
    out.render = true;
  }
  return out;
}

}  // namespace nuvix::surface
