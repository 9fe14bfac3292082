/*
 * Reads JSON lines from a named pipe on a background thread and turns them into notification
 * centre calls on the main queue. The thread waits on two descriptors: the named pipe and a
 * private stop pipe that the destructor writes to. Bytes are cut into lines, each line is parsed
 * on the reading thread, and only the finished notification is posted. A shared flag lets tasks
 * still queued at destruction do nothing.
 */
#include "platform/notify/fifo_injector.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/logger.h"

namespace platform::notify {

namespace {
constexpr log::Logger kInjectorLog{"app"};
constexpr size_t kMaxLine = 64 * 1024;
}  // namespace

std::unique_ptr<FifoInjector> FifoInjector::open(const std::string& path,
                                                 dispatch::MainQueue& queue,
                                                 NotificationCenter& center) {
  // lstat does not follow links, so a symbolic link is refused even when it points to a pipe.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkfifo(path.c_str(), 0600) != 0) {
      kInjectorLog.error("notification pipe {} cannot be made: {}", log::pub(path),
                         log::pub(std::strerror(errno)));
      return nullptr;
    }
  } else if (!S_ISFIFO(st.st_mode)) {
    kInjectorLog.error("notification pipe {} is not a pipe", log::pub(path));
    return nullptr;
  }
  // Read and write: the open does not wait for a writer, and the pipe never reports its
  // end when a writer goes.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  int stop[2];
  if (fd < 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
    kInjectorLog.error("notification pipe {} cannot be opened: {}", log::pub(path),
                       log::pub(std::strerror(errno)));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  kInjectorLog.info("reading injected notifications from {}", log::pub(path));
  return std::unique_ptr<FifoInjector>(new FifoInjector(fd, stop[0], stop[1], queue, center));
}

// The thread starts in the body, once the descriptors and references it uses are set.
FifoInjector::FifoInjector(int fd, int stopRead, int stopWrite, dispatch::MainQueue& queue,
                           NotificationCenter& center)
    : fd_(fd), stopRead_(stopRead), stopWrite_(stopWrite), queue_(queue), center_(center) {
  thread_ = std::thread([this] { run(); });
}

// The flag is cleared first, then the byte wakes the thread out of poll, and the descriptors are
// closed only after the join, when nothing reads them. The flag is a plain bool, so destruction
// must happen on the thread that runs the queue's tasks.
FifoInjector::~FifoInjector() {
  *alive_ = false;
  const char byte = 0;
  (void)!::write(stopWrite_, &byte, 1);
  thread_.join();
  ::close(fd_);
  ::close(stopRead_);
  ::close(stopWrite_);
}

// Tolerates missing or mistyped fields: a number as title gives an empty title, and only a JSON
// true counts as a tap, not 1 or "true". Only a line that is not a JSON object gives none.
std::optional<std::pair<Notification, bool>> FifoInjector::parseLine(const std::string& line) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto text = [&](const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Notification n;
  n.identifier = text("identifier");
  n.content.title = text("title");
  n.content.subtitle = text("subtitle");
  n.content.body = text("body");
  if (const auto it = j.find("userInfo"); it != j.end() && it->is_object())
    n.content.userInfo = *it;
  const auto tap = j.find("tap");
  return std::make_pair(std::move(n), tap != j.end() && tap->is_boolean() && tap->get<bool>());
}

// Keeps an unfinished line between calls: "ab" followed by "c\nd" hands over "abc" and leaves "d"
// pending. A line of exactly the maximum length still passes. Once the pending text exceeds it,
// the text is dropped and input is discarded up to the next line feed, which bounds memory when no
// line feed comes.
void FifoLineReader::feed(std::string_view chunk,
                          const std::function<void(const std::string&)>& line) {
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    if (skipping_) {
      if (end == std::string_view::npos) return;
      skipping_ = false;
      chunk.remove_prefix(end + 1);
      continue;
    }
    if (end == std::string_view::npos) {
      pending_.append(chunk);
      if (pending_.size() > maxLine_) {
        kInjectorLog.error("injected notification skipped: line too long");
        pending_.clear();
        skipping_ = true;
      }
      return;
    }
    if (pending_.size() + end > maxLine_) {
      kInjectorLog.error("injected notification skipped: line too long");
    } else {
      pending_.append(chunk.substr(0, end));
      line(pending_);
    }
    pending_.clear();
    chunk.remove_prefix(end + 1);
  }
}

void FifoInjector::run() {
  FifoLineReader lines(kMaxLine);
  const auto deliver = [this](const std::string& line) {
    if (line.empty()) return;
    auto parsed = parseLine(line);
    if (!parsed) {
      kInjectorLog.error("injected notification skipped: not a JSON object");
      return;
    }
    // The task holds its own copy of the flag, because it may run after the injector is gone, and
    // must test it before touching any member.
    queue_.post([this, alive = alive_, p = std::move(*parsed)] {
      if (!*alive) return;
      if (p.second)
        center_.respond({p.first, "default"});
      else
        center_.deliver(p.first);
    });
  };
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before reading, so a steady writer cannot delay the stop.
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    lines.feed(std::string_view(buffer, static_cast<size_t>(n)), deliver);
  }
}

}  // namespace platform::notify
