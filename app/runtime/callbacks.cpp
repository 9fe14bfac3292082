/*
 * Answers the core's wake-up, action and close requests. C functions registered through
 * runtimeCallbackRecord forward to the static methods, which look the userdata up in Handles to
 * get a queue and a weak reference to the runtime. Work for the runtime is posted to that queue
 * and runs after the callback has returned its answer. An open-URL request passes through
 * decoding, parsing, a scheme check and the handle lookup before it is posted; the other actions
 * are at most logged.
 */
#include "runtime/callbacks.h"

#include <limits>

#include "platform/dispatch/main_queue.h"
#include "runtime/clipboard.h"
#include "runtime/diagnostics.h"
#include "runtime/handles.h"
#include "runtime/nuvix_runtime.h"
#include "runtime/text.h"
#include "runtime/url.h"
#include "runtime/velmo_log.h"

namespace velmoterm::runtime {

using platform::log::pub;

namespace {

// The record holds plain C function pointers, so these functions with C linkage stand between the
// core and the C++ static methods.
extern "C" void nuvixRuntimeWakeupCallback(void* userdata) {
  NuvixRuntimeCallbacks::wakeup(userdata);
}
extern "C" bool nuvixRuntimeActionCallback(nuvix_app_t app, nuvix_target_s target,
                                           nuvix_action_s action) {
  return NuvixRuntimeCallbacks::action(app, target, action);
}
extern "C" void nuvixRuntimeCloseSurfaceCallback(void* userdata, bool processAlive) {
  NuvixRuntimeCallbacks::closeSurface(userdata, processAlive);
}

}  // namespace

nuvix_runtime_config_s runtimeCallbackRecord(void* userdata) {
  // Value-initialised, so a field not assigned below is zero or null rather than indeterminate.
  nuvix_runtime_config_s r{};
  r.userdata = userdata;
  r.supports_selection_clipboard = true;
  r.wakeup_cb = &nuvixRuntimeWakeupCallback;
  r.action_cb = &nuvixRuntimeActionCallback;
  r.read_clipboard_cb = &nuvixRuntimeClipboardReadCallback;
  r.confirm_read_clipboard_cb = &nuvixRuntimeClipboardConfirmReadCallback;
  r.write_clipboard_cb = &nuvixRuntimeClipboardWriteCallback;
  r.close_surface_cb = &nuvixRuntimeCloseSurfaceCallback;
  return r;
}

// The userdata serves as a lookup key; an unknown one, or an entry without a queue, drops the
// wake-up. Each accepted call posts its own task, and repeated wake-ups are not merged here.
void NuvixRuntimeCallbacks::wakeup(void* userdata) {
  if (userdata == nullptr) return;
  const std::optional<HandleEntry> entry = Handles::find(userdata);
  if (!entry || entry->queue == nullptr) return;
  // Weak: a wake-up that arrives while the runtime goes away finds nothing to tick.
  entry->queue->post([runtime = entry->runtime] {
    if (auto r = runtime.lock()) r->handleWakeupFromRuntimeCallback();
  });
}

void NuvixRuntimeCallbacks::closeSurface(void* /*userdata*/, bool /*processAlive*/) {}

// The views point at string literals, so they stay valid for good. The text goes into logs and on
// to openExternalURL, while isAllowedScheme decides on the raw number.
std::string_view NuvixRuntimeCallbacks::openURLActionKindDescription(uint32_t kind) {
  switch (kind) {
    case NUVIX_OPEN_URL_KIND_TEXT:
      return "text";
    case NUVIX_OPEN_URL_KIND_HTML:
      return "html";
    default:
      return "unknown";
  }
}

// The length bounds the read, so the payload needs no terminating zero. Null gives missingPointer
// whatever the length, a length of 0 or less gives emptyPayload, and three spaces with length 3
// give emptyURL.
Result<std::string, NuvixRuntimeCallbacks::URLPayloadDecodeError>
NuvixRuntimeCallbacks::decodeURLPayload(const char* pointer, ptrdiff_t length) {
  using R = Result<std::string, URLPayloadDecodeError>;
  if (pointer == nullptr) return R::failure(URLPayloadDecodeError::missingPointer);
  if (length <= 0) return R::failure(URLPayloadDecodeError::emptyPayload);
  // Repaired before trimming, so the trim works on well-formed UTF-8. `trimmed` is a view into
  // `text`, which is why the result is copied out on return.
  const std::string text = repairUtf8(std::string_view(pointer, static_cast<size_t>(length)));
  const std::string_view trimmed = trimUnicodeSpace(text);
  if (trimmed.empty()) return R::failure(URLPayloadDecodeError::emptyURL);
  return std::string(trimmed);
}

// An empty scheme and an absent host both read "none". The length counts bytes, not characters,
// and path and query text stay out of the summary.
std::string NuvixRuntimeCallbacks::urlSummary(std::string_view url) {
  const std::string len = std::to_string(url.size());
  const std::optional<ParsedUrl> parsed = parseUrl(url);
  if (!parsed) return "len=" + len + " parse=failed";
  return "scheme=" + (parsed->scheme.empty() ? std::string("none") : parsed->scheme) +
         " host=" + parsed->host.value_or("none") +
         " has_query=" + (parsed->hasQuery ? "true" : "false") + " len=" + len;
}

bool NuvixRuntimeCallbacks::isAllowedScheme(std::string_view scheme, uint32_t kind) {
  // Lowercased first, so "HTTPS" passes like "https".
  const std::string s = asciiLower(scheme);
  if (s == "http" || s == "https" || s == "mailto") return true;
  // A file URL that arrives with a kind other than text or HTML is refused.
  return s == "file" && (kind == NUVIX_OPEN_URL_KIND_TEXT || kind == NUVIX_OPEN_URL_KIND_HTML);
}

// Exists for the log alone, so the payload is not even decoded unless verbose logging is on.
void NuvixRuntimeCallbacks::handleMouseOverLinkAction(const nuvix_action_mouse_over_link_s& link) {
  if (!VelmoDiagnostics::verboseLoggingEnabled()) return;
  // A count above the signed maximum would turn negative in the cast; as 0 it ends up as
  // emptyPayload.
  const ptrdiff_t len = link.len > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())
                            ? 0
                            : static_cast<ptrdiff_t>(link.len);
  const auto decoded = decodeURLPayload(link.url, len);
  if (decoded) {
    VelmoLog::nuvix.debug("nuvix action mouse_over_link {}", pub(urlSummary(*decoded)));
    return;
  }
  switch (decoded.error()) {
    // For a hover, a null pointer is logged as the link being cleared; for open_url the same
    // result is an error.
    case URLPayloadDecodeError::missingPointer:
      VelmoLog::nuvix.debug("nuvix action mouse_over_link cleared");
      break;
    case URLPayloadDecodeError::emptyPayload:
      VelmoLog::nuvix.debug("nuvix action mouse_over_link empty payload");
      break;
    case URLPayloadDecodeError::emptyURL:
      VelmoLog::nuvix.debug("nuvix action mouse_over_link empty URL");
      break;
  }
}

// Each failed step returns false and posts nothing. True means the request was queued, not that
// the link has been opened: the runtime may be gone by the time the task runs.
bool NuvixRuntimeCallbacks::handleOpenURLAction(nuvix_app_t app,
                                                const nuvix_action_open_url_s& open) {
  const std::string kind(openURLActionKindDescription(open.kind));
  // A count beyond the signed range cannot come from the core; it is taken as empty.
  const ptrdiff_t len = open.len > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())
                            ? 0
                            : static_cast<ptrdiff_t>(open.len);
  const auto decoded = decodeURLPayload(open.url, len);
  if (!decoded) {
    switch (decoded.error()) {
      case URLPayloadDecodeError::missingPointer:
        VelmoLog::nuvix.error("nuvix action open_url missing URL pointer kind={}", pub(kind));
        break;
      case URLPayloadDecodeError::emptyPayload:
        VelmoLog::nuvix.error("nuvix action open_url missing URL bytes kind={}", pub(kind));
        break;
      case URLPayloadDecodeError::emptyURL:
        VelmoLog::nuvix.error("nuvix action open_url resolved empty URL kind={}", pub(kind));
        break;
    }
    return false;
  }
  const std::string& url = *decoded;
  // Logged ahead of the checks below, so a refused URL leaves its summary in the log too.
  VelmoLog::nuvix.info("nuvix action open_url received kind={} {}", pub(kind),
                       pub(urlSummary(url)));
  // Handled only when it is a URL the app will open: the core is told the truth.
  const std::optional<ParsedUrl> parsed = parseUrl(url);
  // Text without a scheme, such as a bare "page.html", stops here and does not reach the scheme
  // check.
  if (!parsed || parsed->scheme.empty()) {
    VelmoLog::nuvix.error("nuvix action open_url rejected invalid URL kind={}", pub(kind));
    return false;
  }
  if (!isAllowedScheme(parsed->scheme, open.kind)) {
    VelmoLog::nuvix.error("nuvix action open_url rejected scheme={} kind={}", pub(parsed->scheme),
                          pub(kind));
    return false;
  }
  // nuvix_app_userdata is called only with a non-null app; a null one is looked up as a null
  // handle.
  const std::optional<HandleEntry> entry =
      Handles::find(app != nullptr ? nuvix_app_userdata(app) : nullptr);
  if (!entry || entry->queue == nullptr) return false;
  // The task outlives this call and the core's buffer, so it carries its own copies of the URL,
  // scheme and kind.
  entry->queue->post([runtime = entry->runtime, url, scheme = parsed->scheme, kind] {
    if (auto r = runtime.lock()) r->openExternalURL(url, scheme, kind);
  });
  return true;
}

// The tag tells which member of action.action to read, so each case touches only its own. The
// result tells the core whether the action was handled: logging alone counts as not handled, and
// unlisted tags get false as well.
bool NuvixRuntimeCallbacks::action(nuvix_app_t app, nuvix_target_s /*target*/,
                                   nuvix_action_s action) {
  switch (action.tag) {
    case NUVIX_ACTION_RENDER:
      VelmoLog::nuvix.debug("nuvix action render request");
      return false;
    case NUVIX_ACTION_MOUSE_OVER_LINK:
      handleMouseOverLinkAction(action.action.mouse_over_link);
      return false;
    case NUVIX_ACTION_RENDERER_HEALTH:
      // Zero is the healthy value; every other value is logged as unhealthy.
      VelmoLog::nuvix.info("nuvix action renderer_health={}",
                           pub(action.action.renderer_health == 0 ? "healthy" : "unhealthy"));
      return false;
    case NUVIX_ACTION_OPEN_URL:
      return handleOpenURLAction(app, action.action.open_url);
    case NUVIX_ACTION_SHOW_ON_SCREEN_KEYBOARD:
      VelmoLog::nuvix.info("nuvix action show_on_screen_keyboard");
      return false;
    default:
      return false;
  }
}

}  // namespace velmoterm::runtime
