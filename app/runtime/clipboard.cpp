/*
 * Carries text between the core's surfaces and the system pasteboard. Each callback looks up the
 * handle and posts a task to its queue, where the weak references to surface provider and runtime
 * are locked again, since either may have gone meanwhile. Reads and consent questions end by
 * handing the core's `state` pointer back through nuvix_surface_complete_clipboard_request; writes
 * send no reply.
 */
#include "runtime/clipboard.h"

#include <cstring>
#include <memory>

#include "platform/dispatch/main_queue.h"
#include "runtime/handles.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/surface_provider.h"

namespace velmoterm::runtime {

extern "C" {
void nuvixRuntimeClipboardReadCallback(void* userdata, nuvix_clipboard_e location, void* state) {
  NuvixRuntimeClipboard::read(userdata, location, state);
}
void nuvixRuntimeClipboardConfirmReadCallback(void* userdata, const char* text, void* state,
                                              nuvix_clipboard_request_e request) {
  NuvixRuntimeClipboard::confirmRead(userdata, text, state, request);
}
void nuvixRuntimeClipboardWriteCallback(void* userdata, nuvix_clipboard_e location,
                                        const nuvix_clipboard_content_s* content, size_t count,
                                        bool confirm) {
  NuvixRuntimeClipboard::write(userdata, location, content, count, confirm);
}
}

namespace {

// The surface of the entry's provider, now; null when either is gone.
nuvix_surface_t surfaceOf(const HandleEntry& entry) {
  const std::shared_ptr<NuvixSurfaceProvider> p = entry.provider.lock();
  return p ? p->nuvixSurface() : nullptr;
}

}  // namespace

// Any location other than the standard one maps to the primary selection.
platform::ui::PasteboardKind NuvixRuntimeClipboard::pasteboardFor(nuvix_clipboard_e location) {
  return location == NUVIX_CLIPBOARD_STANDARD ? platform::ui::PasteboardKind::Clipboard
                                              : platform::ui::PasteboardKind::PrimarySelection;
}

// Returns the first item whose type is exactly "text/plain" and whose data is not null;
// "text/plain;charset=utf-8" does not match. Data is read up to its terminating zero.
std::optional<std::string> NuvixRuntimeClipboard::extractPlainText(
    const nuvix_clipboard_content_s* content, size_t count) {
  if (content == nullptr) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    const nuvix_clipboard_content_s& c = content[i];
    if (c.mime != nullptr && std::strcmp(c.mime, "text/plain") == 0 && c.data != nullptr)
      return std::string(c.data);
  }
  return std::nullopt;
}

void NuvixRuntimeClipboard::read(void* userdata, nuvix_clipboard_e location, void* state) {
  if (userdata == nullptr || state == nullptr) return;
  const std::optional<HandleEntry> entry = Handles::find(userdata);
  if (!entry || entry->queue == nullptr) return;
  entry->queue->post([e = *entry, location, state] {
    const nuvix_surface_t surface = surfaceOf(e);
    const std::shared_ptr<NuvixRuntime> runtime = e.runtime.lock();
    if (surface == nullptr) return;  // the surface and its request are gone
    std::string text;
    // With the runtime gone or no text on the pasteboard, the request is still completed, with the
    // empty string, so the core gets an answer.
    if (runtime) text = runtime->services().pasteboard.text(pasteboardFor(location)).value_or("");
    nuvix_surface_complete_clipboard_request(surface, text.c_str(), state, false);
  });
}

void NuvixRuntimeClipboard::confirmRead(void* userdata, const char* text, void* state,
                                        nuvix_clipboard_request_e request) {
  if (userdata == nullptr || text == nullptr || state == nullptr) return;
  const std::optional<HandleEntry> entry = Handles::find(userdata);
  if (!entry || entry->queue == nullptr) return;
  // The text is copied because the consent answer can come long after the core's call has
  // returned.
  entry->queue->post([e = *entry, copy = std::string(text), state, request] {
    // With no surface left to receive the text, the question is not asked at all.
    if (surfaceOf(e) == nullptr) return;
    // Looks the surface up afresh, as it may close while the question is open. The captured entry
    // refers to the provider weakly, so a pending question does not keep it alive.
    const auto finish = [e, copy, state](bool allowed) {
      const nuvix_surface_t surface = surfaceOf(e);
      if (surface == nullptr) return;
      // A refusal is completed too: with the empty text, which delivers nothing.
      nuvix_surface_complete_clipboard_request(surface, allowed ? copy.c_str() : "", state, true);
    };
    const std::shared_ptr<NuvixRuntime> runtime = e.runtime.lock();
    if (runtime && runtime->services().clipboardConsent) {
      runtime->services().clipboardConsent(copy, request, [queue = e.queue, finish](bool allowed) {
        // Answers are completed on the main queue, never inside the question's caller.
        queue->post([finish, allowed] { finish(allowed); });
      });
      return;
    }
    // No runtime or no consent handler counts as a refusal. This already runs on the queue, so
    // finish is called directly.
    finish(false);
  });
}

void NuvixRuntimeClipboard::write(void* userdata, nuvix_clipboard_e location,
                                  const nuvix_clipboard_content_s* content, size_t count,
                                  bool confirm) {
  if (confirm) return;  // the core asks for consent first: dropped, the pasteboard kept
  if (content == nullptr || count == 0) return;
  // Extracted before posting, so the task owns a string and does not touch the core's array later.
  // Content without a plain text item leaves the pasteboard as it was, whereas an empty text is
  // still written.
  std::optional<std::string> text = extractPlainText(content, count);
  if (!text) return;
  const std::optional<HandleEntry> entry = Handles::find(userdata);
  if (!entry || entry->queue == nullptr) return;
  entry->queue->post([runtime = entry->runtime, location, t = std::move(*text)] {
    if (auto r = runtime.lock()) r->services().pasteboard.setText(pasteboardFor(location), t);
  });
}

}  // namespace velmoterm::runtime
