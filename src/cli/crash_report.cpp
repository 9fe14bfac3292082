// +crash-report: the crash reports the crash capture kept, newest first, with their age.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "cli/action.h"
#include "cli/args.h"
#include "cli/crash_report.h"
#include "cli/writer.h"
#include "config/finalize.h"
#include "config/process.h"
#include "crash/transport.h"
#include "os/fs_error.h"
#include "os/xdg.h"

namespace nuvix::cli {

namespace {

struct CrashReportEntry {
  std::string name;
  Nanos mtime = 0;  // nanoseconds since the epoch
};

Error fsError(int err) {
  return {os::errorName(os::fsErrorFromErrno(err))};
}

// Every regular file of the folder. A folder that is missing or cannot be opened holds
// no report; a file that disappears while it is listed is skipped.
Result<std::vector<CrashReportEntry>, Error> listReports(const std::string& path) {
  std::vector<CrashReportEntry> entries;
  // An overlong path counts as a folder without reports, just like one that cannot be opened.
  if (path.size() >= 1024) return entries;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return entries;
  }
  // Errors inside the loop replace this result and break instead of returning, so that closedir is
  // reached on every path.
  Result<std::vector<CrashReportEntry>, Error> result = std::move(entries);
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart.
    // Without this reset, the ENOENT of a file skipped below would pass for a read error.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) result = Err(fsError(errno));
      break;
    }
    // Some file systems do not report a type, so unknown entries go on to the check of their mode
    // below.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    // The stream owns fd by now, but it stays usable until closedir. Links are not followed, so a
    // symbolic link shows its own mode and is dropped below.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      result = Err(fsError(errno));
      break;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // The cast comes first so that the multiplication is done in 128 bits.
    const Nanos mtime = static_cast<Nanos>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    result->push_back({e->d_name, mtime});
  }
  ::closedir(dir);
  return result;
}

Nanos nowNs() {
  timespec ts{};
  // A clock that cannot be read gives 0, which makes the age of any report dated after the epoch
  // negative and so shown as "now".
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::string crashAge(Nanos diff_ns) {
  if (diff_ns < 1'000'000'000) return "now";
  constexpr Nanos kMaxSeconds = UINT64_MAX / 1'000'000'000;
  // The cap is 18446744073, the most whole seconds whose nanoseconds fit in 64 bits. Fractions are
  // cut off: 90061.5 seconds become 90061, shown as "1d 1h 1m 1s ago".
  const Nanos seconds = std::min<Nanos>(diff_ns / 1'000'000'000, kMaxSeconds);
  std::string age;
  config::formatDuration(config::Duration::seconds(static_cast<uint64_t>(seconds)), age);
  age.append(" ago");
  return age;
}

Outcome runCrashReport() {
  args::ArgsIterator it(config::process::args());
  if (auto r = args::parse({}, it); !r) return Err(r.error());

  auto path = os::xdg::dir({.subdir = crash::sentry::kCrashSubdir}, ".local/state");
  if (!path) return Err(Error{os::xdg::errorName(path.error())});
  auto reports = listReports(*path);
  if (!reports) return Err(reports.error());

  Writer out(STDOUT_FILENO, 1024);
  if (reports->empty()) {
    // Only a terminal gets the message; a pipe or a file receives nothing, so a script reading
    // names does not take it for a report.
    if (::isatty(STDOUT_FILENO) == 1) {
      if (auto r = out.write("No crash reports! \xF0\x9F\x91\xBB\n"); !r) return Err(r.error());
    }
    (void)out.flush();
    return uint8_t{0};
  }
  // Reports with equal times keep the order in which the folder listed them.
  std::stable_sort(reports->begin(), reports->end(),
                   [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
  for (const auto& report : *reports) {
    std::string line = report.name;
    line.append(" (").append(crashAge(nowNs() - report.mtime)).append(")\n");
    if (auto r = out.write(line); !r) return Err(r.error());
  }
  (void)out.flush();
  return uint8_t{0};
}

}  // namespace nuvix::cli
