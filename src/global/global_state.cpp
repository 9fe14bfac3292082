/*
 * Brings the process into its working state once and keeps the result in a single record that
 * other code can read only through a const reference. start() takes a lock, stores the arguments
 * and runs init, whose steps depend on their order: arguments before the scan, log destinations
 * before the first log lines. Steps that set up a library raise a flag in the record, and deinit
 * releases just what is flagged, so a failure at any point can call it. Trouble with crash
 * capture, translations or the file limit is logged and start-up goes on.
 */
#include "global/global_state.h"

#include <glslang/Include/glslang_c_interface.h>
#include <libintl.h>
#include <oniguruma.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <mutex>
#include <new>

#include "config/process.h"
#include "crash/sentry.h"
#include "global/build_info.h"
#include "os/locale.h"
#include "os/log.h"
#include "os/resourcesdir.h"

namespace nuvix::global {
namespace {

constexpr log::Scoped kOsLog{"os"};
// The limit on the locale path counts the terminating NUL, so the longest accepted path has 1023
// bytes.
constexpr size_t kPathBuffer = 1024;
constexpr uint64_t kUnlimitedSearchBound = uint64_t{1} << 20;

// Written by start() under its lock; readers get it through state(), which takes no lock, so they
// must come after start() has returned.
GlobalState g_state;

// Every error other than NoSpaceLeft is reported as OutOfMemory.
Error fromResources(os::resourcesdir::Error e) {
  return e == os::resourcesdir::Error::NoSpaceLeft ? Error::NoSpaceLeft : Error::OutOfMemory;
}

// With the signal ignored, writing to a pipe or socket whose reader has gone fails with EPIPE
// instead of ending the process. An ignored signal stays ignored across exec, so a child process
// inherits this unless it restores the default.
void ignoreSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGPIPE, &action, nullptr);  // a failure changes nothing worth reporting
}

void logBuild() {
  log::unscoped.info("nuvix version={}", version());
  log::unscoped.info("nuvix build optimize={}", enumName(buildMode()));
  log::unscoped.info("runtime=.{}", "none");
  log::unscoped.info("font_backend=.{}", "freetype");
  log::unscoped.info("renderer={}", "renderer.generic.Renderer(renderer.OpenGL)");
  log::unscoped.info("libuv default backend={}", "epoll");
}

void startCrashCapture(GlobalState& s) {
  // The tags live as long as the process: the start thread reads them after init returns.
  static const crash::sentry::Tag kTags[] = {
      {"build-mode", enumName(buildMode())},
      {"app-runtime", "none"},
      {"font-backend", "freetype"},
      {"renderer", "opengl"},
  };
  auto started = crash::sentry::start(s.alloc, {version(), kTags});
  if (!started) {
    log::unscoped.warn("sentry init failed, no crash capture available err={}", started.error());
    return;
  }
  // Set only after success, so deinit does not close a capture that never started.
  s.crash_started = true;
}

// A failure here is only a warning: without a bound catalogue, gettext hands back the message id
// itself, so text still appears untranslated.
void bindTranslations(std::string_view resources_dir) {
  auto dir = detail::localeDir(resources_dir);
  if (!dir) {
    log::unscoped.warn("failed to init i18n, translations will not be available err={}",
                       dir.error());
    return;
  }
  if (dir->size() + 1 > kPathBuffer || ::bindtextdomain(appId(), dir->c_str()) == nullptr) {
    log::unscoped.warn("failed to init i18n, translations will not be available err={}",
                       detail::I18nError::OutOfMemory);
    return;
  }
  // Translations come back as UTF-8 whatever LC_CTYPE is: start-up sets only LC_MESSAGES,
  // and under the "C" character type gettext would turn every non-ASCII byte into "?".
  ::bind_textdomain_codeset(appId(), "UTF-8");
}

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::InvalidAction:
      return "InvalidAction";
    case Error::MultipleActions:
      return "MultipleActions";
    case Error::GlslangInitFailed:
      return "GlslangInitFailed";
    case Error::OnigurumaInitFailed:
      return "OnigurumaInitFailed";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::NoSpaceLeft:
      return "NoSpaceLeft";
  }
  // Reached only by a value outside the enumerators.
  return "OutOfMemory";
}

// Starts from a fresh record, so no flag or value of an earlier run survives. Each failing step
// calls deinit before returning its error.
Result<void, Error> GlobalState::init() {
  *this = GlobalState{};
  logging = log::kDefaultDestinations;

  // The scan comes first, so a bad command line fails before signals, limits or libraries have
  // been touched. Finding no action is a success and leaves `action` empty.
  auto scanned = scanAction(config::process::args());
  if (!scanned) {
    deinit();
    return Err(scanned.error() == ScanError::InvalidAction ? Error::InvalidAction
                                                           : Error::MultipleActions);
  }
  action = *scanned;

  logging = log::parseDestinations(std::getenv("NUVIX_LOG"));
  // Must precede logBuild and the later steps, whose messages would otherwise not follow
  // NUVIX_LOG.
  log::setDestinations(logging);

  ignoreSigpipe();
  logBuild();
  // The system calls are passed in as function pointers, so the search can run against other
  // functions with the same signatures.
  rlimits = detail::raiseFileLimit(&::getrlimit, &::setrlimit);
  startCrashCapture(*this);
  os::locale::ensureLocale();

  // The custom-shader compiler and the link regular expressions need their process-wide
  // set-up once, before any surface exists.
  if (glslang_initialize_process() == 0) {
    deinit();
    return Err(Error::GlslangInitFailed);
  }
  // The flag is raised right after success and before the next step, so that a failure of the
  // regular-expression library below also finalizes the shader compiler.
  glslang_initialized = true;
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
  if (onig_initialize(encodings, 1) < 0) {
    deinit();
    return Err(Error::OnigurumaInitFailed);
  }
  oniguruma_initialized = true;

  auto found = os::resourcesdir::find();
  // Only a real error stops start-up. A search that finds no directory succeeds with an empty
  // optional, and the translations are then left unbound.
  if (!found) {
    const Error e = fromResources(found.error());
    deinit();
    return Err(e);
  }
  resources_dir = std::move(*found);
  config::process::setResourcesDir(resources_dir);
  if (resources_dir) bindTranslations(*resources_dir);
  return ok();
}

// Releases in the reverse order of init. Each flag is cleared after its release, so a second call
// does nothing; `action`, `logging` and `rlimits` keep their values.
void GlobalState::deinit() {
  resources_dir.reset();
  if (oniguruma_initialized) {
    onig_end();
    oniguruma_initialized = false;
  }
  if (glslang_initialized) {
    glslang_finalize_process();
    glslang_initialized = false;
  }
  if (crash_started) {
    crash::sentry::close();
    crash_started = false;
  }
}

const GlobalState& state() {
  return g_state;
}

// Callers that arrive together wait on the lock and all get the first caller's outcome. A failure
// is remembered as well, so a later call does not try again, even with other arguments.
Result<void, Error> start(size_t argc, const char* const* argv) {
  static std::mutex mutex;
  static std::optional<Result<void, Error>> outcome;
  std::lock_guard lock(mutex);
  if (outcome) return *outcome;
  // Has to come before init, which reads the arguments back through config::process::args(). The
  // count is capped because converting a larger size_t to int would not keep its value.
  config::process::setArgs(argc > INT32_MAX ? INT32_MAX : static_cast<int>(argc), argv);
  outcome = g_state.init();
  return *outcome;
}

namespace detail {

// Returns the limits from before the change, so the caller can still tell what the process started
// with. A refused raise is not reported.
std::optional<FileLimits> raiseFileLimit(GetLimitFn get, SetLimitFn set) {
  struct rlimit limit {};
  if (get(RLIMIT_NOFILE, &limit) != 0) {
    kOsLog.warn("failed to query file handle limit, may limit max windows");
    return std::nullopt;
  }
  const FileLimits found{limit.rlim_cur, limit.rlim_max};
  // Nothing to gain when the soft limit already equals the hard one.
  if (limit.rlim_cur >= limit.rlim_max) return found;

  // For a finite hard limit both ends start at that limit, so the middle is the limit itself and
  // the loop ends after one attempt.
  uint64_t low = limit.rlim_max;
  uint64_t high = limit.rlim_max;
  if (limit.rlim_max == RLIM_INFINITY) {
    // The current soft limit is known to work and serves as the lower end. With 1024 the first
    // attempt is 1024 + (1048576 - 1024) / 2 = 524800.
    low = limit.rlim_cur;
    high = kUnlimitedSearchBound;
    // Already at or past the bound: nothing below it to search.
    if (low >= high) return found;
  }
  // The body must run at least once, since with a finite hard limit the condition is false from
  // the start. In the bisection `low` is the highest value accepted so far and `high` is treated
  // as out of reach; the loop ends when they are neighbours.
  do {
    const uint64_t mid = low + (high - low) / 2;
    struct rlimit attempt {
      static_cast<rlim_t>(mid), limit.rlim_max
    };
    // An accepted attempt takes effect at once and a refused one changes nothing, so the last
    // accepted value, the highest, stays in force without a final call. The hard limit is passed
    // unchanged.
    if (set(RLIMIT_NOFILE, &attempt) == 0)
      low = mid;
    else
      high = mid;
  } while (low + 1 < high);
  return found;
}

std::string_view errorName(I18nError e) {
  return e == I18nError::InvalidResourcesDir ? "InvalidResourcesDir" : "OutOfMemory";
}

// "/usr/share/nuvix/" loses its trailing slash, its parent is "/usr/share", and the result is
// "/usr/share/locale". The work is on the text alone; whether the folder exists is not checked.
Result<std::string, I18nError> localeDir(std::string_view resources_dir) {
  std::string_view dir = resources_dir;
  // Without this, the last slash would be the trailing one and the "parent" would be the directory
  // itself. One character is always kept, so "/" stays "/".
  while (dir.size() > 1 && dir.back() == '/')
    dir.remove_suffix(1);
  const size_t slash = dir.rfind('/');
  // An empty path, a bare name such as "nuvix" and the root have no parent to take, so they are
  // refused.
  if (slash == std::string_view::npos || dir == "/") return Err(I18nError::InvalidResourcesDir);
  const std::string_view parent = slash == 0 ? std::string_view("/") : dir.substr(0, slash);
  // The string may allocate; the exception is turned into an error value so that callers only have
  // a Result to handle.
  try {
    std::string out(parent);
    out += "/locale";
    return out;
  } catch (const std::bad_alloc&) {
    return Err(I18nError::OutOfMemory);
  }
}

}  // namespace detail

}  // namespace nuvix::global
