// The app's four loggers, one per area, and the start-up report of the logging switches.
#pragma once

#include "platform/log/logger.h"

namespace velmoterm::runtime {

struct VelmoLog {
  static constexpr platform::log::Logger app{"app"};
  static constexpr platform::log::Logger nuvix{"nuvix"};
  static constexpr platform::log::Logger ssh{"ssh"};
  static constexpr platform::log::Logger terminal{"terminal"};
};

struct NuvixRuntimeEnvironment {
  // Writes one line naming NUVIX_LOG and VELMOTERM_VERBOSE_LOGGING where they are set
  // ("logging overrides: …"), or the quiet line; changes nothing.
  static void configureCoreLoggingEnvironment();
};

// Ends the process: logs `message` at error level on the "nuvix" logger, writes it to
// standard error and aborts. Only for a core the app cannot run without.
[[noreturn]] void fatalStop(const char* message);

}  // namespace velmoterm::runtime
