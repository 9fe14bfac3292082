// The active screen's selection, copy-on-select, and writes to the host's clipboards:
// the selection copied as plain text, VT sequences or HTML.
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Sets the active screen's selection and turns selected text into clipboard writes for the host.
// setSelection leads, when copy on select is on, to copySelectionToClipboards, which formats the
// text once and passes the result to writeClipboard for each target. While clipboard_defer_depth_
// is above zero, writes are queued with their own copy of the contents, and flushClipboardWrites
// sends them later in the same order. Formatting reads the live terminal, so it has to happen
// while the terminal cannot change.
constexpr log::Scoped kLog{"surface"};

namespace format = terminal::format;
using CopyFormat = input::Binding::Action::CopyFormat;

// Literals, so a queued write can keep the bare pointer for as long as it waits.
constexpr const char* kPlain = "text/plain";
constexpr const char* kHtml = "text/html";

std::string_view clipboardName(uint8_t clipboard) {
  switch (clipboard) {
    case NUVIX_CLIPBOARD_SELECTION:
      return "selection";
    case NUVIX_CLIPBOARD_PRIMARY:
      return "primary";
    default:
      return "standard";
  }
}

}  // namespace

// The caller owns map, because the options built over it are used after this returns; it has to
// outlive them.
format::Options Surface::formatOptions(format::Format emit, bool for_clipboard,
                                       std::vector<format::CodepointMapEntry>& map) {
  format::Options opts;
  opts.emit = emit;
  opts.unwrap = true;
  // This points into the terminal's live palette, so the options must not be used once the
  // terminal may change.
  opts.palette = &terminal_.colors().palette.current;
  opts.background = terminal_.colors().background.get();
  opts.foreground = terminal_.colors().foreground.get();
  // A screen in reverse video is exported as it shows.
  opts.reverse_colors = terminal_.modes().get(terminal::ansi::Mode::reverse_colors);
  // Other uses keep the formatter's defaults for trimming and get no replacements, and their map
  // is not touched.
  if (!for_clipboard) return opts;
  opts.trim = config_.clipboard_trim_trailing_spaces;
  map.clear();
  for (const DerivedConfig::ClipboardReplacement& r : config_.clipboard_codepoint_map) {
    map.push_back({r.first, r.last,
                   r.is_text ? format::Replacement::of(std::string_view(r.text))
                             : format::Replacement::of(r.codepoint)});
  }
  if (!map.empty()) opts.codepoint_map = format::CodepointMap(map);
  return opts;
}

Result<Surface::ClipboardContents, Error> Surface::formatSelection(
    const terminal::page::Selection& selection, CopyFormat fmt) {
  // Shared by the runs below; formatOptions clears it each time, so a mixed copy does not collect
  // its entries twice.
  std::vector<format::CodepointMapEntry> map;
  const auto run = [&](format::Format emit) -> Result<std::string, Error> {
    format::ScreenFormatter f;
    f.screen = &terminal_.screen();
    f.opts = formatOptions(emit, true, map);
    f.content = format::ScreenFormatter::Content{selection.untracked()};
    format::AllocatingWriter out(alloc_);
    if (auto r = f.format(out); !r) return Err(Error::OutOfMemory);
    return std::string(out.view());
  };
  ClipboardContents contents;
  const auto add = [&](const char* mime, format::Format emit) -> Result<void, Error> {
    auto text = run(emit);
    if (!text) return Err(text.error());
    contents.emplace_back(mime, std::move(*text));
    return ok();
  };
  Result<void, Error> r = ok();
  switch (fmt) {
    case CopyFormat::plain:
      r = add(kPlain, format::Format::plain);
      break;
    case CopyFormat::vt:
      // VT sequences go out under the plain text type, so a target sees the escape bytes as text.
      r = add(kPlain, format::Format::vt);
      break;
    case CopyFormat::html:
      r = add(kHtml, format::Format::html);
      break;
    case CopyFormat::mixed:
      // Mixed gives two entries, plain text first and HTML second. If either fails, the error is
      // returned and no partial contents get out.
      r = add(kPlain, format::Format::plain);
      if (r) r = add(kHtml, format::Format::html);
      break;
  }
  if (!r) return Err(r.error());
  return contents;
}

void Surface::writeClipboard(uint8_t clipboard, const ClipboardContents& contents, bool confirm) {
  const nuvix_runtime_config_s* rt = services_.runtime;
  // With no callback there is nowhere to write, so the request is dropped without an error and is
  // not queued either.
  if (rt == nullptr || rt->write_clipboard_cb == nullptr || contents.empty()) return;
  if (clipboard_defer_depth_ > 0) {
    deferred_clipboard_.push_back({clipboard, contents, confirm});
    return;
  }
  // The array borrows its strings from contents, so the pointers hold only for the length of the
  // callback; a host that needs the text later must copy it.
  std::vector<nuvix_clipboard_content_s> array;
  array.reserve(contents.size());
  for (const auto& [mime, data] : contents)
    array.push_back({mime, data.c_str()});
  rt->write_clipboard_cb(userdata_, static_cast<nuvix_clipboard_e>(clipboard), array.data(),
                         array.size(), confirm);
}

void Surface::flushClipboardWrites() {
  // Taken out first: a callback may call back into the surface and copy again.
  std::vector<DeferredClipboardWrite> writes;
  writes.swap(deferred_clipboard_);
  // These pass through writeClipboard again, so the defer depth must be back at zero by now, or
  // they would just be queued anew.
  for (const DeferredClipboardWrite& w : writes)
    writeClipboard(w.clipboard, w.contents, w.confirm);
}

Result<void, Error> Surface::copySelectionToClipboards(const terminal::page::Selection& selection,
                                                       std::span<const uint8_t> clipboards,
                                                       CopyFormat format) {
  auto contents = formatSelection(selection, format);
  if (!contents) return Err(contents.error());
  for (const uint8_t clipboard : clipboards) {
    // An unknown clipboard is logged and skipped while the others in the list are still written,
    // and the call as a whole succeeds.
    if (clipboard > NUVIX_CLIPBOARD_PRIMARY) {
      kLog.err("error setting clipboard string clipboard={} err={}", clipboardName(clipboard),
               Error::InvalidEnumTag);
      continue;
    }
    writeClipboard(clipboard, *contents, false);
  }
  return ok();
}

void Surface::setClipboardText(uint8_t clipboard, const char* text, bool confirm) {
  // A null text is written as an empty one: contents still has one entry, so the write is not
  // dropped.
  writeClipboard(clipboard, {{kPlain, std::string(text != nullptr ? text : "")}}, confirm);
}

Result<void, Error> Surface::setSelection(std::optional<terminal::page::Selection> selection) {
  // The selection is set before any copying, so it stays in place even when the copy then fails.
  // Clearing it never writes to a clipboard.
  if (auto r = terminal_.screen().select(selection); !r) return Err(Error::OutOfMemory);
  if (!selection || config_.copy_on_select == config::CopyOnSelect::false_) return ok();
  // Every call copies, also an unchanged selection: the end of a drag sets it again so
  // that it is copied.
  const terminal::page::Selection& current = *terminal_.screen().selection();
  if (config_.copy_on_select == config::CopyOnSelect::true_) {
    const bool has_selection_clipboard =
        services_.runtime != nullptr && services_.runtime->supports_selection_clipboard;
    // A host without a selection clipboard, or no runtime at all, makes the standard clipboard the
    // target.
    const uint8_t one[] = {
        uint8_t(has_selection_clipboard ? NUVIX_CLIPBOARD_SELECTION : NUVIX_CLIPBOARD_STANDARD)};
    return copySelectionToClipboards(current, one, CopyFormat::mixed);
  }
  // The remaining setting writes to both clipboards, with the text formatted once for the two.
  const uint8_t both[] = {NUVIX_CLIPBOARD_STANDARD, NUVIX_CLIPBOARD_SELECTION};
  return copySelectionToClipboards(current, both, CopyFormat::mixed);
}

}  // namespace nuvix::surface
