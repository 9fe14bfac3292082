// The session's log lines: the app's "ssh" logger (runtime::VelmoLog::ssh), where the
// app's other lines go, with the core logger's way of writing them: "{}" placeholders,
// texts shown as they are, and Escaped{text} for anything the remote side controls.
//
//   constexpr SessionLog kLog;
//   kLog.info("tcp connected");
//   kLog.err("disconnect: {}", Escaped{reason, 512});
//
// Nothing the session logs is a secret or typed text (those are left out of the lines
// themselves), so every argument is public.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/velmo_log.h"

namespace velmoterm::ssh {

// Text from outside rendered safely: bytes outside printable ASCII as \xNN, backslash as
// \\, cut after `max` input bytes with "..." appended.
struct Escaped {
  std::string_view text;
  size_t max = 128;
};
std::string escapedText(std::string_view text, size_t max);

class SessionLog {
 public:
  template <class... A>
  void info(std::string_view format, const A&... a) const {
    runtime::VelmoLog::ssh.write(platform::log::Level::Info, format, {shown(a)...});
  }
  template <class... A>
  void err(std::string_view format, const A&... a) const {
    runtime::VelmoLog::ssh.write(platform::log::Level::Error, format, {shown(a)...});
  }

 private:
  static platform::log::Arg shown(const Escaped& e) {
    return platform::log::pub(escapedText(e.text, e.max));
  }
  template <class T>
  static platform::log::Arg shown(const T& v) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
      return platform::log::pub(std::string_view(v));
    else
      return platform::log::Arg(v);
  }
};

}  // namespace velmoterm::ssh
