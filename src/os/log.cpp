#include "os/log.h"

#include <sys/syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace nuvix::log {
namespace {

std::atomic<uint8_t> g_destinations{kDefaultDestinations};

// The default sink: syslog(3) for the system log, write(2) on descriptor 2.
class DefaultSink final : public Sink {
 public:
  void systemLog(uint8_t type, std::string_view, const char* text) override {
    int priority = LOG_INFO;
    if (type == systemLogType(Level::err))
      priority = LOG_ERR;
    else if (type == systemLogType(Level::warn))
      priority = LOG_WARNING;
    // The system log filters by type itself: a masked priority is rendered but not sent.
    if ((setlogmask(0) & LOG_MASK(priority)) == 0) return;
    syslog(LOG_USER | priority, "%s", text);
  }

  bool writeStderr(const char* data, size_t len) override {
    while (len > 0) {
      ssize_t n = ::write(STDERR_FILENO, data, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      len -= static_cast<size_t>(n);
    }
    return true;
  }
};

DefaultSink g_default_sink;
std::atomic<Sink*> g_sink{&g_default_sink};
// Lines being written right now (see setSink).
std::atomic<uint32_t> g_writers{0};

// Serialises lines on standard error. Recursive per thread, so that a log call made
// while rendering another line on the same thread goes on without waiting.
struct StderrLock {
  static constexpr uint64_t kFree = ~uint64_t{0};
  std::atomic<uint64_t> owner{kFree};
  uint64_t depth = 0;
  std::mutex mutex;

  void lock() {
    const auto self = static_cast<uint64_t>(gettid());
    if (owner.load(std::memory_order_relaxed) == self) {
      ++depth;
      return;
    }
    mutex.lock();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
  }
  void unlock() {
    if (--depth == 0) {
      owner.store(kFree, std::memory_order_relaxed);
      mutex.unlock();
    }
  }
};
StderrLock g_stderr_lock;

// Standard-error writer with a fixed 64-byte buffer on the caller's stack; the line is
// flushed as the buffer fills, so long lines are written whole without allocating.
class StderrWriter {
 public:
  explicit StderrWriter(Sink& sink) : sink_(sink) {}
  bool put(const char* data, size_t len) {
    if (failed_) return false;
    while (len > 0) {
      if (used_ == sizeof(buf_) && !flush()) return false;
      const size_t n = std::min(len, sizeof(buf_) - used_);
      std::memcpy(buf_ + used_, data, n);
      used_ += n;
      data += n;
      len -= n;
    }
    return true;
  }
  bool flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_.writeStderr(buf_, used_)) failed_ = true;
    used_ = 0;
    return !failed_;
  }

 private:
  Sink& sink_;
  char buf_[64];
  size_t used_ = 0;
  bool failed_ = false;
};

// The system-log line: on the stack while it fits (every line the core writes in normal
// operation does), so logging from the remote-output path allocates nothing; longer lines
// move to the heap. An allocation failure marks it failed and the line is dropped.
class LineText {
 public:
  bool put(const char* data, size_t len) {
    if (failed_) return false;
    if (len == 0) return true;  // an empty argument's data may be null
    if (heap_.empty() && used_ + len < sizeof inline_) {
      std::memcpy(inline_ + used_, data, len);
      used_ += len;
      inline_[used_] = '\0';
      return true;
    }
    try {
      if (heap_.empty()) heap_.assign(inline_, used_);
      heap_.append(data, len);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    return !failed_;
  }
  bool failed() const { return failed_; }
  const char* c_str() const { return heap_.empty() ? inline_ : heap_.c_str(); }

 private:
  char inline_[512] = {};
  size_t used_ = 0;
  std::string heap_;
  bool failed_ = false;
};

template <class Out>
bool putText(Out& out, std::string_view t) {
  return out.put(t.data(), t.size());
}

template <class Out>
bool putEscaped(Out& out, std::string_view t, size_t max) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t n = std::min(t.size(), max);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '\\') {
      if (!out.put("\\\\", 2)) return false;
    } else if (c >= 0x20 && c < 0x7f) {
      const char ch = static_cast<char>(c);
      if (!out.put(&ch, 1)) return false;
    } else {
      const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      if (!out.put(esc, 4)) return false;
    }
  }
  if (t.size() > max) return out.put("...", 3);
  return true;
}

template <class Out>
bool putArg(Out& out, const detail::Arg& a, bool hex) {
  using K = detail::Arg::Kind;
  char num[32];
  switch (a.kind) {
    case K::text:
      return putText(out, a.text());
    case K::escaped:
      return putEscaped(out, a.text(), a.max);
    case K::error:
      return putText(out, "error.") && putText(out, a.text());
    case K::enumeration:
      return putText(out, ".") && putText(out, a.text());
    case K::boolean:
      return putText(out, a.b ? "true" : "false");
    case K::character:
      return out.put(&a.c, 1);
    case K::i64: {
      auto r = std::to_chars(num, num + sizeof(num), a.i, hex ? 16 : 10);
      return out.put(num, static_cast<size_t>(r.ptr - num));
    }
    case K::u64: {
      auto r = std::to_chars(num, num + sizeof(num), a.u, hex ? 16 : 10);
      return out.put(num, static_cast<size_t>(r.ptr - num));
    }
    case K::f64: {
      const int n = std::snprintf(num, sizeof(num), "%g", a.f);
      return out.put(num, n > 0 ? static_cast<size_t>(n) : 0);
    }
  }
  return true;
}

// Renders `format` with its arguments into `out`. Returns false when `out` failed.
template <class Out>
bool render(Out& out, std::string_view format, const detail::Arg* args, size_t count) {
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t brace = format.find_first_of("{}", i);
    if (brace == std::string_view::npos) return putText(out, format.substr(i));
    if (brace > i && !putText(out, format.substr(i, brace - i))) return false;
    i = brace;
    const char c = format[i];
    if (i + 1 < format.size() && format[i + 1] == c) {  // "{{" or "}}"
      if (!out.put(&c, 1)) return false;
      i += 2;
      continue;
    }
    if (c == '}') {  // a lone closing brace is literal
      if (!out.put(&c, 1)) return false;
      ++i;
      continue;
    }
    const size_t close = format.find('}', i);
    if (close == std::string_view::npos) return putText(out, format.substr(i));
    const std::string_view spec = format.substr(i + 1, close - i - 1);
    if (next < count) {
      if (!putArg(out, args[next++], spec == "x")) return false;
    } else if (!putText(out, format.substr(i, close - i + 1))) {
      return false;
    }
    i = close + 1;
  }
  return true;
}

bool isDefaultScope(std::string_view scope) {
  return scope == "default";
}

}  // namespace

std::string_view levelWord(Level level) {
  switch (level) {
    case Level::err:
      return "error";
    case Level::warn:
      return "warning";
    case Level::info:
      return "info";
  }
  return "info";
}

uint8_t systemLogType(Level level) {
  switch (level) {
    case Level::err:
      return 17;
    case Level::warn:
      return 16;
    case Level::info:
      return 1;
  }
  return 1;
}

uint8_t destinations() {
  return g_destinations.load(std::memory_order_relaxed);
}
void setDestinations(uint8_t flags) {
  g_destinations.store(flags & (kStderr | kSystemLog), std::memory_order_relaxed);
}

uint8_t parseDestinations(const char* value) {
  if (value == nullptr) return kDefaultDestinations;
  const std::string_view v(value);
  if (v == "true" || v == "1" || v == "t" || v == "T") return kStderr | kSystemLog;
  if (v == "false" || v == "0" || v == "f" || v == "F") return 0;

  uint8_t flags = kDefaultDestinations;
  size_t start = 0;
  while (true) {
    const size_t comma = v.find(',', start);
    std::string_view item =
        v.substr(start, comma == std::string_view::npos ? v.npos : comma - start);
    const size_t first = item.find_first_not_of(" \t");
    item = first == item.npos ? std::string_view()
                              : item.substr(first, item.find_last_not_of(" \t") - first + 1);
    bool set = true;
    if (item.starts_with("no-")) {
      set = false;
      item.remove_prefix(3);
    }
    uint8_t bit = 0;
    if (item == "macos")
      bit = kSystemLog;
    else if (item == "stderr")
      bit = kStderr;
    else
      return kDefaultDestinations;
    flags = set ? (flags | bit) : (flags & ~bit);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return flags;
}

void initDestinationsFromEnvironment() {
  setDestinations(parseDestinations(std::getenv("NUVIX_LOG")));
}

Sink* setSink(Sink* sink) {
  Sink* previous = g_sink.exchange(sink ? sink : &g_default_sink);
  // A line being written may still use the previous sink, which the caller may free as
  // soon as this returns: wait until every line that could have loaded it has ended.
  while (g_writers.load() != 0)
    std::this_thread::yield();
  return previous;
}

namespace detail {

void write(Level level, std::string_view scope, std::string_view format, const Arg* args,
           size_t count) {
  const bool scoped = !isDefaultScope(scope);
  // Counted before the sink is loaded, so that setSink can wait for this line to end.
  g_writers.fetch_add(1);
  struct WriterDone {
    ~WriterDone() { g_writers.fetch_sub(1); }
  } done;
  Sink& sink = *g_sink.load();

  if (destinations() & kSystemLog) {
    LineText text;
    if (scoped) {
      putText(text, scope);
      putText(text, ": ");
    }
    render(text, format, args, count);
    if (!text.failed()) sink.systemLog(systemLogType(level), scope, text.c_str());
  }

  if (destinations() & kStderr) {
    g_stderr_lock.lock();
    {
      StderrWriter out(sink);
      // Failures end the line where they happen: every put after one is a no-op.
      putText(out, levelWord(level));
      if (scoped) {
        putText(out, "(");
        putText(out, scope);
        putText(out, ")");
      }
      putText(out, ": ");
      render(out, format, args, count);
      putText(out, "\n");
      out.flush();
    }
    g_stderr_lock.unlock();
  }
}

}  // namespace detail
}  // namespace nuvix::log
