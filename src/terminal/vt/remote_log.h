// A scoped logger for lines caused by remote input.
//
// Everything the remote side sends can provoke a warning (a bad control byte, an
// unknown sequence, a malformed OSC string), so a hostile or broken program could
// flood the log with one line per byte. RemoteLog has the interface of log::Scoped
// but shares one process-wide budget: at most kBurst lines per one-second window.
// Lines past the budget are counted and dropped; the first line of the next window
// is preceded by one "suppressed {} log lines caused by remote input" line.
//
// Remote text in the arguments must still be wrapped in log::Escaped by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/log.h"

namespace nuvix::terminal::vt {

class RemoteLog {
 public:
  static constexpr uint32_t kBurst = 200;

  // Whether a line may be written now; false counts it as suppressed. Thread-safe.
  static bool admit(std::string_view scope);
  // Forgets the current window and the suppressed count (tests).
  static void resetForTesting();

  constexpr explicit RemoteLog(std::string_view scope) : log_(scope) {}

  template <class... Args>
  void err(std::string_view format, const Args&... args) const {
    write(log::Level::err, format, args...);
  }
  template <class... Args>
  void warn(std::string_view format, const Args&... args) const {
    write(log::Level::warn, format, args...);
  }
  template <class... Args>
  void info(std::string_view format, const Args&... args) const {
    write(log::Level::info, format, args...);
  }

  constexpr std::string_view scope() const { return log_.scope(); }

 private:
  template <class... Args>
  void write(log::Level level, std::string_view format, const Args&... args) const {
    if (log::destinations() == 0) return;
    if (!RemoteLog::admit(log_.scope())) return;
    log_.log(level, format, args...);
  }

  log::Scoped log_;
};

}  // namespace nuvix::terminal::vt
