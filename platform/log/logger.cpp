/*
 * Formats log lines and passes them to the process-wide sink. A logger builds each line twice,
 * once redacted and once in full, and hands both to whichever sink is installed, or to a syslog
 * sink when none is. The syslog sink uses only the redacted text, while the capturing sink stores
 * both. Each sink guards its own state with a mutex, so threads may log at the same time.
 */
#include "platform/log/logger.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform::log {

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Error:
      return "error";
  }
  return "info";
}

Arg::Arg(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  text_ = buf;
}

// Scans once from left to right, pairing each "{}" with the next argument. With the single
// argument 3, "{} of {}" gives "3 of {}"; surplus arguments are ignored. Inserted text is not
// scanned again, so braces inside an argument stay literal.
std::string formatLine(std::string_view format, std::initializer_list<Arg> args, bool full) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && next != args.end()) {
      out += (next->isPrivate() && !full) ? std::string_view("<private>")
                                          : std::string_view(next->text());
      ++next;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

// The lock covers the one-time openlog as well as the output, so the first lines of two threads
// cannot both open the log.
void SyslogSink::write(std::string_view subsystem, std::string_view category, Level level,
                       std::string_view line, std::string_view /*full*/) {
  std::lock_guard guard(lock_);
  if (!opened_) {
    // openlog keeps the pointer: the subsystem is a constant of static storage.
    ::openlog(subsystem.data(), LOG_PID | LOG_NDELAY, LOG_USER);
    opened_ = true;
  }
  const int priority = level == Level::Error  ? LOG_ERR
                       : level == Level::Info ? LOG_INFO
                                              : LOG_DEBUG;
  ::syslog(priority, "%.*s: %.*s", static_cast<int>(category.size()), category.data(),
           static_cast<int>(line.size()), line.data());
  if (mirror_) {
    std::string text;
    text.append(category).append(": ").append(levelName(level)).append(": ").append(line);
    text += '\n';
    // One write per line keeps lines of several threads whole.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  }
}

void CaptureSink::write(std::string_view /*subsystem*/, std::string_view category, Level level,
                        std::string_view line, std::string_view full) {
  std::lock_guard guard(lock_);
  lines_.push_back({std::string(category), level, std::string(line), std::string(full)});
}

// Returns a copy, since a reference would be read after the lock is released.
std::vector<CaptureSink::Line> CaptureSink::lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

std::vector<std::string> CaptureSink::texts(std::string_view category) const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  for (const Line& l : lines_)
    if (l.category == category) out.push_back(l.text);
  return out;
}

bool CaptureSink::contains(std::string_view category, std::string_view text) const {
  std::lock_guard guard(lock_);
  for (const Line& l : lines_)
    if (l.category == category && l.text == text) return true;
  return false;
}

void CaptureSink::clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
}

namespace {

// Built on first use, so logging works even during static initialisation elsewhere.
Sink& defaultSink() {
  static SyslogSink sink(false);
  return sink;
}
// Null stands for the default sink. The pointer is not owned.
std::atomic<Sink*> g_sink{nullptr};

}  // namespace

void setSink(Sink* sink) {
  g_sink.store(sink, std::memory_order_release);
}

void Logger::write(Level level, std::string_view format, std::initializer_list<Arg> args) const {
  // Acquire pairs with the release in setSink, so a thread that sees a new sink also sees it fully
  // constructed.
  Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) sink = &defaultSink();
  const std::string line = formatLine(format, args, false);
  const std::string full = formatLine(format, args, true);
  sink->write(kSubsystem, category_, level, line, full);
}

}  // namespace platform::log
