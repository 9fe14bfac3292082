#include "crash/handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "crash/modules.h"
#include "os/alt_stack.h"
#include "os/log.h"

namespace nuvix::crash::sentry {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kMaxTags = 16;
constexpr size_t kTextPool = 4096;
constexpr size_t kDirMax = 1024;
constexpr size_t kEnvelopeMax = 64 * 1024;

// Everything the handler reads, prepared at install time.
struct Prepared {
  int dir_fd = -1;
  char directory[kDirMax] = {};
  size_t directory_len = 0;
  char text_pool[kTextPool] = {};
  size_t text_used = 0;
  Tag tags[kMaxTags] = {};
  size_t tag_count = 0;
  std::string_view release;
  struct sigaction previous[NSIG] = {};
};

Prepared g_prepared;
std::atomic<bool> g_installed{false};
// Set by the first crashing thread; another thread crashing meanwhile waits for it.
std::atomic<bool> g_busy{false};
std::atomic<bool> g_done{false};
char g_envelope[kEnvelopeMax];
char g_scratch[kEnvelopeMax];

bool keepText(std::string_view in, std::string_view* out) {
  if (in.size() > kTextPool - g_prepared.text_used) return false;
  char* at = g_prepared.text_pool + g_prepared.text_used;
  std::memcpy(at, in.data(), in.size());
  g_prepared.text_used += in.size();
  *out = {at, in.size()};
  return true;
}

uint64_t instructionAddress(void* context) {
  if (context == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uint64_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// One line on standard error when the log destinations include it: the handler cannot
// take the logger's lock or reach the system log, so the line goes out in one write.
void stderrLine(std::initializer_list<std::string_view> parts) {
  if ((log::destinations() & log::kStderr) == 0) return;
  char line[kDirMax + 256];
  size_t n = 0;
  auto put = [&](std::string_view part) {
    const size_t take = std::min(part.size(), sizeof line - n);
    std::memcpy(line + n, part.data(), take);
    n += take;
  };
  put("warning(sentry): ");
  for (std::string_view part : parts)
    put(part);
  put("\n");
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line, n);
}

void writeReport(int sig, siginfo_t* info, void* context) {
  Crash crash;
  crash.signal = sig;
  crash.code = info ? info->si_code : 0;
  crash.fault_address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  crash.instruction_address = instructionAddress(context);
  crash.thread_id = ::gettid();
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  crash.thread_name = std::string_view(name, ::strnlen(name, 16));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  crash.timestamp_seconds = now.tv_sec;
  crash.modules = modules();

  const StaticContext context_fixed{g_prepared.release, {g_prepared.tags, g_prepared.tag_count}};
  const std::string_view envelope =
      composeEnvelope(g_envelope, g_scratch, Uuid::v4(), crash, beforeSend(), context_fixed);
  if (envelope.empty()) {
    stderrLine({"failed to persist crash report err=error.NoSpaceLeft"});
    return;
  }
  FileName file;
  auto kept = persistAt(g_prepared.dir_fd, envelope, file);
  if (!kept) {
    stderrLine({"failed to persist crash report err=error.", errorName(kept.error())});
    return;
  }
  const std::string_view dir(g_prepared.directory, g_prepared.directory_len);
  stderrLine({"crash report written to disk path=", dir, "/",
              std::string_view(file.data(), ::strnlen(file.data(), file.size()))});
}

void onSignal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!g_busy.exchange(true)) {
    writeReport(sig, info, context);
    g_done.store(true);
  } else {
    // Another thread is writing its report: give it up to two seconds before this signal
    // ends the process.
    for (int i = 0; i < 200 && !g_done.load(); ++i) {
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // Hand the signal back to the action that was there before. A fault re-executes the
  // faulting instruction on return and meets that action. A sent signal, and a trap (int3
  // has run when the handler is entered: returning would carry on after it), is raised
  // again and is delivered once this handler returns.
  if (sig > 0 && sig < NSIG) ::sigaction(sig, &g_prepared.previous[sig], nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGTRAP) ::raise(sig);
  errno = saved_errno;
}

}  // namespace

std::span<const int> crashSignals() {
  return kSignals;
}

Result<void, PersistError> install(const HandlerOptions& options) {
  if (g_installed.load()) return Err(PersistError{"AlreadyInstalled"});
  if (options.directory.size() >= kDirMax || options.tags.size() > kMaxTags)
    return Err(PersistError{"NoSpaceLeft"});
  if (auto made = makePath(options.directory); !made)
    return Err(PersistError{os::errorName(made.error())});
  const int fd = ::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(PersistError{os::errorName(os::fsErrorFromErrno(errno))});

  g_prepared.text_used = 0;
  g_prepared.tag_count = 0;
  bool fits = keepText(options.release, &g_prepared.release);
  for (const Tag& tag : options.tags) {
    Tag& kept = g_prepared.tags[g_prepared.tag_count++];
    fits = fits && keepText(tag.key, &kept.key) && keepText(tag.value, &kept.value);
  }
  if (!fits) {
    ::close(fd);
    return Err(PersistError{"NoSpaceLeft"});
  }
  std::memcpy(g_prepared.directory, options.directory.data(), options.directory.size());
  g_prepared.directory_len = options.directory.size();
  g_prepared.dir_fd = fd;
  g_busy.store(false);
  g_done.store(false);

  os::ensureAltStack();
  refreshModules();
  struct sigaction action {};
  action.sa_sigaction = &onSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals)
    ::sigaction(sig, &action, &g_prepared.previous[sig]);
  g_installed.store(true);
  return ok();
}

void uninstall() {
  if (!g_installed.exchange(false)) return;
  for (int sig : kSignals)
    ::sigaction(sig, &g_prepared.previous[sig], nullptr);
  ::close(g_prepared.dir_fd);
  g_prepared.dir_fd = -1;
}

bool installed() {
  return g_installed.load();
}

}  // namespace nuvix::crash::sentry
