/*
 * Stores a crash envelope as a file of its own. The public send finds the directory and hands over
 * to detail::send, which scans the envelope, creates and opens the directory, and gives the
 * descriptor to persistAt. persistAt scans again, so the event check also holds for code that
 * calls it directly. The helpers only return errors; the two send functions log them.
 */
#include "crash/transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "os/log.h"
#include "os/xdg.h"

namespace nuvix::crash::sentry {
namespace {

constexpr log::Scoped kLog{"sentry"};

PersistError fromErrno(int err) {
  return {os::errorName(os::fsErrorFromErrno(err))};
}

Result<void, PersistError> writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // Interrupted before a byte was written, so the same text is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(fromErrno(errno));
    // A write of zero bytes would leave the text as long as before and the loop spinning, so it
    // counts as an error.
    if (n == 0) return Err(PersistError{"NoSpaceLeft"});
    // A write may be short: after 4096 of 10000 bytes, the next round starts at the remaining
    // 5904.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace

FileName newFileName() {
  FileName name{};
  const auto text = Uuid::v4().text();
  std::memcpy(name.data(), text.data(), text.size());
  std::memcpy(name.data() + text.size(), kCrashExtension.data(), kCrashExtension.size());
  // 36 UUID characters and 11 of extension fill indexes 0 to 46; the terminator takes 47.
  name[name.size() - 1] = '\0';
  return name;
}

Result<void, os::FsError> makePath(const std::string& path) {
  std::string partial;
  try {
    partial.reserve(path.size());
    size_t pos = 0;
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string::npos) slash = path.size();
      // Each prefix ends before a slash: "/a/b" gives "", "/a" and "/a/b", and the empty one is
      // skipped.
      partial.assign(path, 0, slash);
      pos = slash + 1;
      if (partial.empty()) continue;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
        return Err(os::fsErrorFromErrno(errno));
    }
  } catch (const std::bad_alloc&) {
    return Err(os::FsError::SystemResources);
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the finished path must
  // still prove to be a directory.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(os::fsErrorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return Err(os::FsError::NotDir);
  return ok();
}

Result<bool, PersistError> persistAt(int dir_fd, std::string_view envelope, FileName& name) {
  auto summary = envelope::scan(envelope);
  if (!summary) return Err(PersistError{envelope::errorName(summary.error())});
  if (!summary->has_event) return false;
  // Set only once an event is found; a false return leaves the caller's name untouched.
  name = newFileName();
  const int fd = ::openat(dir_fd, name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(fromErrno(errno));
  // The result is held until the descriptor is closed, so a failed write doesn't leak it.
  auto written = writeAll(fd, envelope);
  ::close(fd);
  if (!written) return Err(written.error());
  return true;
}

Result<std::optional<std::string>, PersistError> send(std::string_view envelope) {
  auto directory = os::xdg::dir({.subdir = kCrashSubdir}, ".local/state");
  if (!directory) {
    const PersistError e{os::xdg::errorName(directory.error())};
    kLog.warn("failed to persist crash report err={}", e);
    return Err(e);
  }
  return detail::send(envelope, *directory);
}

namespace detail {

Result<std::optional<std::string>, PersistError> send(std::string_view envelope,
                                                      const std::string& directory) {
  auto fail = [](PersistError e) -> Result<std::optional<std::string>, PersistError> {
    kLog.warn("failed to persist crash report err={}", e);
    return Err(e);
  };
  // Scanning first means that an envelope without an event creates no directory.
  auto summary = envelope::scan(envelope);
  if (!summary) return fail({envelope::errorName(summary.error())});
  if (!summary->has_event) {
    kLog.info("sentry envelope does not contain crash, discarding");
    return std::optional<std::string>{};
  }
  if (auto made = makePath(directory); !made) return fail({os::errorName(made.error())});
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail(fromErrno(errno));
  FileName name;
  auto kept = persistAt(dir_fd, envelope, name);
  ::close(dir_fd);
  if (!kept) return fail(kept.error());
  try {
    std::string path = directory + "/" + name.data();
    kLog.warn("crash report written to disk path={}", path);
    return std::optional<std::string>{std::move(path)};
  } catch (const std::bad_alloc&) {
    return fail({"OutOfMemory"});
  }
}

}  // namespace detail

}  // namespace nuvix::crash::sentry
