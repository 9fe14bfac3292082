/*
 * Reports the logging switches found in the process environment, and ends the process on a fatal
 * error after telling both the log and standard error.
 */
#include "runtime/velmo_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmoterm::runtime {

using platform::log::pub;

void NuvixRuntimeEnvironment::configureCoreLoggingEnvironment() {
  std::string entries;
  for (const char* name : {"NUVIX_LOG", "VELMOTERM_VERBOSE_LOGGING"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty value still counts as set and is listed as "NAME=".
    if (value == nullptr) continue;
    if (!entries.empty()) entries += ' ';
    entries.append(name).append("=").append(value);
  }
  if (entries.empty()) {
    VelmoLog::nuvix.info(
        "logging defaults: quiet (set NUVIX_LOG or VELMOTERM_VERBOSE_LOGGING to enable "
        "diagnostics)");
  } else {
    VelmoLog::nuvix.info("logging overrides: {}", pub(entries));
  }
}

void fatalStop(const char* message) {
  VelmoLog::nuvix.error("{}", pub(message));
  std::fprintf(stderr, "velmoterm: fatal error: %s\n", message);
  // Flushed by hand because abort need not write out buffered streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace velmoterm::runtime
