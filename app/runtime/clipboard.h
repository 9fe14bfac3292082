// The core's clipboard requests served from the system pasteboard: the standard
// clipboard from the clipboard, the selection and primary clipboards from the primary
// selection. Every read is completed, with the empty text when nothing can be read; a
// read that needs consent is delivered only when the person allows it.
#pragma once

#include <optional>
#include <string>

#include "nuvix.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::runtime {

struct NuvixRuntimeClipboard {
  static void read(void* userdata, nuvix_clipboard_e location, void* state);
  static void confirmRead(void* userdata, const char* text, void* state,
                          nuvix_clipboard_request_e request);
  static void write(void* userdata, nuvix_clipboard_e location,
                    const nuvix_clipboard_content_s* content, size_t count, bool confirm);

  static platform::ui::PasteboardKind pasteboardFor(nuvix_clipboard_e location);
  // The first "text/plain" entry's data; none without one.
  static std::optional<std::string> extractPlainText(const nuvix_clipboard_content_s* content,
                                                     size_t count);
};

extern "C" {
void nuvixRuntimeClipboardReadCallback(void* userdata, nuvix_clipboard_e location, void* state);
void nuvixRuntimeClipboardConfirmReadCallback(void* userdata, const char* text, void* state,
                                              nuvix_clipboard_request_e request);
void nuvixRuntimeClipboardWriteCallback(void* userdata, nuvix_clipboard_e location,
                                        const nuvix_clipboard_content_s* content, size_t count,
                                        bool confirm);
}

}  // namespace velmoterm::runtime
