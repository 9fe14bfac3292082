// The start-up self-test of the core's embedding interface, run when
// VELMOTERM_NATIVE_PROBE_MODE is on: it asks the core for its version, its configuration
// path, three values, a copy of the configuration, three bindings and three
// translations, and logs each answer on the "nuvix" logger. It changes nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "nuvix.h"

namespace velmoterm::runtime {

struct NuvixProbe {
  static bool nativeProbeModeEnabled();
  static void runNativeProbeIfEnabled(nuvix_config_t config);
  static void runNativeProbe(nuvix_config_t config);
  // The binding actions whose triggers the test looks up: action names, the only texts
  // the core's lookup answers.
  static const std::array<std::string_view, 3>& probedActions();
  // "<null>" for no pointer; else the bytes as UTF-8, ill-formed sequences replaced.
  static std::string string(const char* pointer, size_t len);
  static std::string nullTerminatedString(const char* pointer);
};

}  // namespace velmoterm::runtime
