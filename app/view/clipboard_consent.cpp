/*
 * Turns a clipboard request into a two-button alert and hands the choice to the caller's callback.
 * `asking_` is set from just before the alert is presented until a button's action runs, and a
 * request in between is answered false without touching the alert. The message quotes the text
 * through `preview`, which makes it short and printable. `consent` wraps `ask` in a function that
 * may outlive this object.
 */
#include "view/clipboard_consent.h"

#include <cmath>
#include <vector>

#include "runtime/text.h"
#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::log::pub;
using runtime::VelmoLog;

namespace {

std::string_view kindName(nuvix_clipboard_request_e kind) {
  switch (kind) {
    case NUVIX_CLIPBOARD_REQUEST_PASTE:
      return "paste";
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_READ:
      return "osc52_read";
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_WRITE:
      return "osc52_write";
  }
  return "unknown";
}

// UTF-8 continuation bytes look like 10xxxxxx, so the mask leaves 0x80 for them alone. In "é" (C3
// A9) the C3 counts as a character and the A9 does not.
bool isUtf8Lead(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// "x,y" of a frame's centre, whole points.
std::string centre(platform::ui::Rect r) {
  return std::to_string(std::lround(r.x + r.width / 2)) + "," +
         std::to_string(std::lround(r.y + r.height / 2));
}

}  // namespace

ClipboardConsentAlert::~ClipboardConsentAlert() {
  if (asking_) alert_.hide();  // its actions point here
}

std::string ClipboardConsentAlert::title(nuvix_clipboard_request_e kind) {
  switch (kind) {
    case NUVIX_CLIPBOARD_REQUEST_PASTE:
      return "Paste This Text?";
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_READ:
      return "Read the Clipboard?";
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_WRITE:
      return "Write the Clipboard?";
  }
  return "Use the Clipboard?";
}

std::string ClipboardConsentAlert::message(std::string_view text, nuvix_clipboard_request_e kind) {
  std::string lead;
  switch (kind) {
    case NUVIX_CLIPBOARD_REQUEST_PASTE:
      lead = "The text may run commands once pasted: ";
      break;
    case NUVIX_CLIPBOARD_REQUEST_OSC_52_READ:
      lead = "A program in the terminal wants the clipboard's text: ";
      break;
    default:
      lead = "A program in the terminal wants to use the clipboard: ";
      break;
  }
  return lead + preview(text);
}

std::string ClipboardConsentAlert::preview(std::string_view text) {
  const std::string repaired = runtime::repairUtf8(text);
  const std::vector<std::string_view> lines = runtime::nonEmptyLines(repaired);
  if (lines.empty()) return "(no text)";
  std::string first;
  size_t characters = 0;
  bool cut = false;
  for (char c : runtime::trimUnicodeSpace(lines.front())) {
    // Counting at lead bytes keeps the cut from splitting a character. The 61st lead byte finds
    // the count at 60 and stops the loop, so a line of exactly 60 characters gets no ellipsis.
    if (isUtf8Lead(c) && characters++ == kPreviewCharacters) {
      cut = true;
      break;
    }
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, pass
    // the < 0x20 test and become spaces.
    const auto byte = static_cast<unsigned char>(c);
    first += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  std::string out = "\u201C" + first + (cut ? "\u2026" : "") + "\u201D";
  // The quoted line is not counted again: 3 lines give "and 2 more lines".
  if (lines.size() == 2) out += " and 1 more line";
  if (lines.size() > 2) out += " and " + std::to_string(lines.size() - 1) + " more lines";
  return out;
}

void ClipboardConsentAlert::ask(const std::string& text, nuvix_clipboard_request_e kind,
                                std::function<void(bool allowed)> answer) {
  if (asking_) {
    VelmoLog::terminal.info("clipboard consent refused kind={}: a question is open",
                            pub(kindName(kind)));
    answer(false);
    return;
  }
  asking_ = true;
  const auto reply = [this, answer, kind](bool allowed) {
    // Cleared before `answer` runs, so a callback that asks again at once is not refused as a
    // second question.
    asking_ = false;
    VelmoLog::terminal.info("clipboard consent answered kind={} allowed={}", pub(kindName(kind)),
                            allowed);
    answer(allowed);
  };
  // The cancel index refers to "Deny" by position; reordering the buttons without changing it
  // would make a cancel allow the request.
  alert_.present(title(kind), message(text, kind),
                 {{"Deny", [reply] { reply(false); }}, {"Allow", [reply] { reply(true); }}},
                 /*cancelIndex=*/0);
  VelmoLog::terminal.info("clipboard consent asked kind={} deny={} allow={}", pub(kindName(kind)),
                          pub(centre(alert_.buttonFrame(0))), pub(centre(alert_.buttonFrame(1))));
}

// The weak pointer watches `self_`, which this object owns, so the lock fails after destruction
// and the request is answered false instead of reaching a dead object.
runtime::ClipboardConsent ClipboardConsentAlert::consent() {
  return [weak = std::weak_ptr(self_)](const std::string& text, nuvix_clipboard_request_e kind,
                                       std::function<void(bool)> answer) {
    if (auto self = weak.lock()) return (*self)->ask(text, kind, std::move(answer));
    answer(false);
  };
}

}  // namespace velmoterm::view
