// The app's diagnostics switches: verbose logging and the first-N throttle of frequent
// log lines.
//
//   if (VelmoDiagnostics::shouldLog(++packets_, 10)) kLog.info("inbound packet #{}", packets_);
#pragma once

#include <cstdint>
#include <string_view>

namespace velmoterm::runtime {

class VelmoDiagnostics {
 public:
  // True when VELMOTERM_VERBOSE_LOGGING, trimmed and lower-cased, is "1", "true", "yes"
  // or "on". Read afresh at every call.
  static bool verboseLoggingEnabled();
  // The value test behind verboseLoggingEnabled(); nullptr is an absent variable.
  static bool isVerboseValue(const char* value);
  // True when verbose logging is on or `counter` is at most `limit`. Callers increment
  // their counter first, so with limit 10 the items 1 to 10 are logged.
  static bool shouldLog(int64_t counter, int64_t limit) {
    return counter <= limit || verboseLoggingEnabled();
  }
};

}  // namespace velmoterm::runtime
