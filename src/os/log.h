// The core's logging back end.
//
// Every component logs through a scoped logger at one of three levels:
//
//   constexpr log::Scoped kLog{"xdg"};
//   kLog.info("iosDir called for: {}", name);
//   kLog.err("error deleting temp dir err={}", error);   // "error." + errorName(error)
//
// A call renders its line on the calling thread and sends it to the destinations that
// `destinations()` enables: the system log ("scope: message", or the bare message for
// the `default` scope) and standard error ("warning(scope): message\n", or
// "warning: message\n" for `default`). There is no queue, no thread and no level
// filter. Logging never fails towards the caller.
//
// Placeholders: "{}" renders the next argument; "{x}" renders an integer in lower-case
// hexadecimal; "{{" and "}}" are literal braces. Arguments render as:
//   texts as they are, integers in decimal, bools as true/false,
//   an error enum (one with an ADL `errorName(E)`) as "error." followed by its name,
//   another enum with an ADL `enumName(E)` as "." followed by its name,
//   log::Escaped{text} as printable ASCII with \xNN escapes, cut to a maximum length:
//   use it for anything the remote side controls.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace nuvix::log {

enum class Level : uint8_t { err, warn, info };

// The word written on standard error for a level: "error", "warning", "info".
std::string_view levelWord(Level level);
// The system-log type of a level, numbered as the unified system log numbers them:
// err is a fault (17), warn an error (16), info is info (1).
uint8_t systemLogType(Level level);

// Destination flags (the process-wide `logging` setting).
inline constexpr uint8_t kStderr = 1 << 0;
inline constexpr uint8_t kSystemLog = 1 << 1;
inline constexpr uint8_t kDefaultDestinations = kSystemLog;

uint8_t destinations();
// Written once during start-up, before other threads start (and by tests).
void setDestinations(uint8_t flags);

// Reads a NUVIX_LOG value. nullptr (variable absent) gives the default. "true", "1",
// "t", "T" enable both destinations; "false", "0", "f", "F" disable both; anything else
// is a comma-separated list of "stderr", "macos" (the system log), each optionally
// prefixed with "no-", applied left to right to the default. An unknown or empty item
// abandons the list and gives the default.
uint8_t parseDestinations(const char* value);
// setDestinations(parseDestinations(getenv("NUVIX_LOG"))).
void initDestinationsFromEnvironment();

// Where rendered lines go. The default sink writes to syslog(3) and file descriptor 2;
// tests install their own to capture lines. Implementations must be thread-safe.
class Sink {
 public:
  virtual ~Sink() = default;
  // One system-log line: `type` as systemLogType, `scope` the category, `text` the
  // rendered, NUL-terminated text.
  virtual void systemLog(uint8_t type, std::string_view scope, const char* text) = 0;
  // A piece of a standard-error line. Returns false on a write error, which ends the line.
  virtual bool writeStderr(const char* data, size_t len) = 0;
};
// Installs `sink` (nullptr restores the default) and returns the previous one.
Sink* setSink(Sink* sink);

// Text from outside (the remote side, files) rendered safely: bytes outside printable
// ASCII become \xNN, backslash becomes \\, and the text is cut after `max` input bytes
// with "..." appended.
struct Escaped {
  std::string_view text;
  size_t max = 128;
};

namespace detail {

struct Arg {
  enum class Kind : uint8_t { text, escaped, i64, u64, boolean, character, error, enumeration, f64 };
  Kind kind = Kind::text;
  union {
    int64_t i;
    uint64_t u;
    double f;
    bool b;
    char c;
  };
  const char* ptr = nullptr;  // text, escaped, error and enumeration names
  size_t len = 0;
  size_t max = 0;  // escaped: input bytes shown at most

  std::string_view text() const { return {ptr, len}; }
  void setText(std::string_view t) {
    ptr = t.data();
    len = t.size();
  }
};

template <class T>
concept HasErrorName = requires(T v) {
  { errorName(v) } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasEnumName = requires(T v) {
  { enumName(v) } -> std::convertible_to<std::string_view>;
};

template <class T>
Arg makeArg(const T& v) {
  Arg a;
  a.u = 0;
  using U = std::remove_cvref_t<T>;
  if constexpr (HasErrorName<U>) {
    a.kind = Arg::Kind::error;
    a.setText(errorName(v));
  } else if constexpr (HasEnumName<U>) {
    a.kind = Arg::Kind::enumeration;
    a.setText(enumName(v));
  } else if constexpr (std::is_same_v<U, Escaped>) {
    a.kind = Arg::Kind::escaped;
    a.setText(v.text);
    a.max = v.max;
  } else if constexpr (std::is_same_v<U, bool>) {
    a.kind = Arg::Kind::boolean;
    a.b = v;
  } else if constexpr (std::is_same_v<U, char>) {
    a.kind = Arg::Kind::character;
    a.c = v;
  } else if constexpr (std::is_enum_v<U>) {
    // An enum without a name function renders its number.
    a.kind = Arg::Kind::i64;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    a.kind = Arg::Kind::i64;
    a.i = v;
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = Arg::Kind::u64;
    a.u = v;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Arg::Kind::f64;
    a.f = v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    a.kind = Arg::Kind::text;
    a.setText(std::string_view(v));
  } else {
    static_assert(sizeof(T) == 0, "log: no rendering for this argument type");
  }
  return a;
}

void write(Level level, std::string_view scope, std::string_view format, const Arg* args,
           size_t count);

}  // namespace detail

// A logger for one scope. Cheap to copy and constexpr, so components keep one as a
// namespace-level constant.
class Scoped {
 public:
  constexpr explicit Scoped(std::string_view scope) : scope_(scope) {}

  template <class... Args>
  void err(std::string_view format, const Args&... args) const {
    log(Level::err, format, args...);
  }
  template <class... Args>
  void warn(std::string_view format, const Args&... args) const {
    log(Level::warn, format, args...);
  }
  template <class... Args>
  void info(std::string_view format, const Args&... args) const {
    log(Level::info, format, args...);
  }

  template <class... Args>
  void log(Level level, std::string_view format, const Args&... args) const {
    if (destinations() == 0) return;
    if constexpr (sizeof...(Args) == 0) {
      detail::write(level, scope_, format, nullptr, 0);
    } else {
      const detail::Arg packed[] = {detail::makeArg(args)...};
      detail::write(level, scope_, format, packed, sizeof...(Args));
    }
  }

  constexpr std::string_view scope() const { return scope_; }

 private:
  std::string_view scope_;
};

constexpr Scoped scoped(std::string_view scope) { return Scoped(scope); }

// Messages logged without a scope.
inline constexpr Scoped unscoped{"default"};

}  // namespace nuvix::log
