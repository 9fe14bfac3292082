// The app's loggers: one per area ("app", "nuvix", "ssh", "terminal"), all with one
// subsystem string, writing to a sink. The process sink goes to syslog with an optional
// mirror on standard error; tests install a capturing sink.
//
//   Logger log("nuvix");
//   log.info("tick #{} active={}", count, active);
//   log.error("failed to read {}: {}", pub(path), pub(reason));
//
// Arguments follow the system log's privacy rule: numbers and Booleans are shown, texts
// are private (written "<private>") unless wrapped in pub(). "{}" is replaced by the next
// argument; a missing argument leaves "{}" as it is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

enum class Level : uint8_t { Debug, Info, Error };
std::string_view levelName(Level level);

// One formatted argument of a log line.
class Arg {
 public:
  Arg(bool v) : text_(v ? "true" : "false") {}  // NOLINT: implicit on purpose
  Arg(int v) : text_(std::to_string(v)) {}
  Arg(long v) : text_(std::to_string(v)) {}
  Arg(long long v) : text_(std::to_string(v)) {}
  Arg(unsigned v) : text_(std::to_string(v)) {}
  Arg(unsigned long v) : text_(std::to_string(v)) {}
  Arg(unsigned long long v) : text_(std::to_string(v)) {}
  Arg(double v);  // six decimals, as printf's %f
  Arg(std::string_view v) : text_(v), private_(true) {}
  Arg(const char* v) : Arg(std::string_view(v)) {}
  Arg(const std::string& v) : Arg(std::string_view(v)) {}

  static Arg publicText(std::string_view v) {
    Arg a(v);
    a.private_ = false;
    return a;
  }
  const std::string& text() const { return text_; }
  bool isPrivate() const { return private_; }

 private:
  std::string text_;
  bool private_ = false;
};

// A text argument shown in the clear.
inline Arg pub(std::string_view v) {
  return Arg::publicText(v);
}

// Where lines go. `line` is the redacted text; `full` the same with private arguments
// filled in (for a sink that keeps lines on the machine only, such as a test).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view subsystem, std::string_view category, Level level,
                     std::string_view line, std::string_view full) = 0;
};

// The process's lines: syslog (one identity, the subsystem), and standard error when the
// mirror is on, as "category: level: line".
class SyslogSink final : public Sink {
 public:
  explicit SyslogSink(bool mirrorToStderr) : mirror_(mirrorToStderr) {}
  void write(std::string_view subsystem, std::string_view category, Level level,
             std::string_view line, std::string_view full) override;

 private:
  bool mirror_;
  std::mutex lock_;
  bool opened_ = false;
};

// Keeps every line in memory; for tests.
class CaptureSink final : public Sink {
 public:
  struct Line {
    std::string category;
    Level level;
    std::string text;  // redacted
    std::string full;
  };
  void write(std::string_view subsystem, std::string_view category, Level level,
             std::string_view line, std::string_view full) override;
  std::vector<Line> lines() const;
  // The redacted texts of `category`, in order.
  std::vector<std::string> texts(std::string_view category) const;
  bool contains(std::string_view category, std::string_view text) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<Line> lines_;
};

// The sink every logger writes to (SyslogSink without a mirror until one is set). The
// sink must outlive its use; setSink(nullptr) restores the default.
void setSink(Sink* sink);
// The subsystem string of every line.
inline constexpr std::string_view kSubsystem = "dev.velmoterm.app";

class Logger {
 public:
  explicit constexpr Logger(std::string_view category) : category_(category) {}
  std::string_view category() const { return category_; }

  template <typename... A>
  void debug(std::string_view format, const A&... a) const {
    write(Level::Debug, format, {Arg(a)...});
  }
  template <typename... A>
  void info(std::string_view format, const A&... a) const {
    write(Level::Info, format, {Arg(a)...});
  }
  template <typename... A>
  void error(std::string_view format, const A&... a) const {
    write(Level::Error, format, {Arg(a)...});
  }

  void write(Level level, std::string_view format, std::initializer_list<Arg> args) const;

 private:
  std::string_view category_;
};

// The line `format` gives with `args`; private arguments as "<private>" unless `full`.
std::string formatLine(std::string_view format, std::initializer_list<Arg> args, bool full);

}  // namespace platform::log
