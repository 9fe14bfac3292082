// The runtime's answers to the core app: wake-ups continue on the main queue as ticks,
// host actions are carried out or logged (opening links only for allowed schemes, never
// through a shell), the close-surface request is left alone. The clipboard callbacks are
// in clipboard.h.
#pragma once

#include <string>
#include <string_view>

#include "nuvix.h"
#include "runtime/result.h"

namespace velmoterm::runtime {

struct NuvixRuntimeCallbacks {
  enum class URLPayloadDecodeError : uint8_t { missingPointer, emptyPayload, emptyURL };

  static void wakeup(void* userdata);
  static bool action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action);
  static void closeSurface(void* userdata, bool processAlive);

  // The payload's bytes as trimmed UTF-8 text (ill-formed sequences replaced).
  static Result<std::string, URLPayloadDecodeError> decodeURLPayload(const char* pointer,
                                                                     ptrdiff_t length);
  // "scheme=… host=… has_query=… len=…", or "len=… parse=failed"; never the URL itself.
  static std::string urlSummary(std::string_view url);
  static std::string_view openURLActionKindDescription(uint32_t kind);
  // Whether a URL of `scheme` may be opened for an action of `kind`: http, https and
  // mailto always; file only for the text and HTML files the core writes.
  static bool isAllowedScheme(std::string_view scheme, uint32_t kind);

 private:
  static void handleMouseOverLinkAction(const nuvix_action_mouse_over_link_s& link);
  static bool handleOpenURLAction(nuvix_app_t app, const nuvix_action_open_url_s& open);
};

// The record the core app is created with: these functions, the selection clipboard
// supported, `userdata` the runtime's handle.
nuvix_runtime_config_s runtimeCallbackRecord(void* userdata);

}  // namespace velmoterm::runtime
