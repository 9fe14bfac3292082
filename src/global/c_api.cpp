// The process family of the C interface: start-up, build information and translations.
// (nuvix_string_free lives with the configuration's C interface, which first needed it.)
#include <libintl.h>

#include "global/build_info.h"
#include "global/global_state.h"
#include "nuvix.h"
#include "os/alt_stack.h"
#include "os/log.h"

using namespace nuvix;

extern "C" {

NUVIX_API int nuvix_init(size_t argc, char** argv) {
  // The host thread that starts the core gets its alternate signal stack here, so that a
  // stack overflow on it is reported like one on the core's own threads.
  os::ensureAltStack();
  auto started = global::start(argc, argv);
  if (!started) {
    log::unscoped.err("failed to initialize nuvix error={}", started.error());
    return 1;
  }
  return 0;
}

NUVIX_API nuvix_info_s nuvix_info(void) {
  const std::string_view v = global::version();
  return {static_cast<uint32_t>(global::buildMode()), v.data(), v.size()};
}

NUVIX_API const char* nuvix_translate(const char* msgid) {
  if (msgid == nullptr) return nullptr;
  return ::dgettext(global::appId(), msgid);
}

}  // extern "C"
