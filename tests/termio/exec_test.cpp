/*
 * Prepares subprocess records under a faked executable path and user entry, then checks the
 * environment, arguments and log lines that come out. The fakes live in one global that the
 * callbacks from options() read, so a test sets it before calling Subprocess::init. The stop tests
 * use real forked children instead: a record is prepared first, the child is spawned and handed
 * over with setStarted, and reaped() then shows whether it was collected. The last tests cover the
 * runtime arithmetic and the exit report.
 */
#include "termio/exec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "resources_fixture.h"
#include "support/log_capture.h"

namespace nuvix::termio::exec {
namespace {

using testing::ResourcesDir;

// The system as the preparation sees it in these tests.
struct FakeSystem {
  // Its directory, /x/bin, is what the tests expect in NUVIX_BIN_DIR and at the end of PATH.
  std::optional<std::string> exe = "/x/bin/nuvix";
  std::optional<os::passwd::Entry> user;  // none: lookup fails
};
FakeSystem g_system;

SubprocessOptions options(EnvMap env = {}) {
  SubprocessOptions o;
  o.environment = std::move(env);
  o.executable_path = []() -> Result<std::string, os::FsError> {
    if (!g_system.exe) return Err(os::FsError::FileNotFound);
    return *g_system.exe;
  };
  o.user_entry = []() -> Result<os::passwd::Entry, os::passwd::Error> {
    // The error's name matters, because PlainArgumentsWithoutAUser looks for error.OutOfMemory in
    // the log.
    if (!g_system.user) return Err(os::passwd::Error::OutOfMemory);
    return *g_system.user;
  };
  return o;
}

std::string get(const Subprocess& s, const char* name) {
  const std::string* v = s.environment()->get(name);
  // The marker keeps a missing variable apart from one that is set to an empty string.
  return v ? *v : "<unset>";
}

class Exec : public ::testing::Test {
 protected:
  // Tests change the global in place, so each one starts from a new copy and no user or missing
  // path leaks into the next.
  void SetUp() override { g_system = FakeSystem{}; }
  testing::LogCapture logs_;
};

TEST_F(Exec, ResourcesDirectoryPaths) {
  auto o = options();
  o.resources_dir = "/a/b/res";
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(get(*s, "NUVIX_RESOURCES_DIR"), "/a/b/res");
  EXPECT_EQ(get(*s, "TERM"), "xterm-nuvix");
  EXPECT_EQ(get(*s, "COLORTERM"), "truecolor");
  // The terminfo directory is a sibling of the resources directory: /a/b/res gives /a/b/terminfo.
  EXPECT_EQ(get(*s, "TERMINFO"), "/a/b/terminfo");
  // XDG_DATA_DIRS was not set, so the two standard directories are filled in before the resources
  // entry. Without them, programs that read the variable would no longer look there.
  EXPECT_EQ(get(*s, "XDG_DATA_DIRS"), "/usr/local/share:/usr/share:/a/b/res/..");
  // With no inherited MANPATH the value starts with a colon. That empty first entry is commonly
  // read by man as its default search path.
  EXPECT_EQ(get(*s, "MANPATH"), ":/a/b/res/../man");
  EXPECT_EQ(get(*s, "TERM_PROGRAM"), "nuvix");
  EXPECT_EQ(get(*s, "TERM_PROGRAM_VERSION"), NUVIX_TEST_VERSION);
  EXPECT_TRUE(logs_.hasStderrLine("info(io_exec): found Nuvix resources dir: /a/b/res"));
}

TEST_F(Exec, WithoutResourcesDirectory) {
  EnvMap env;
  // An inherited TERMINFO has to survive when there is no resources directory to replace it.
  ASSERT_TRUE(env.put("TERMINFO", "/inherited").ok());
  auto o = options(std::move(env));
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(get(*s, "TERM"), "xterm-256color");
  EXPECT_EQ(get(*s, "COLORTERM"), "truecolor");
  EXPECT_EQ(get(*s, "TERMINFO"), "/inherited");
  EXPECT_EQ(get(*s, "XDG_DATA_DIRS"), "<unset>");
  EXPECT_EQ(get(*s, "MANPATH"), "<unset>");
  const auto lines = logs_.stderrLines();
  const std::vector<std::string> want = {
      "warning(io_exec): nuvix terminfo not found, using xterm-256color",
      "warning(io_exec): the terminfo SHOULD exist on macos, please ensure",
      "warning(io_exec): you're using a valid app bundle."};
  // More warnings follow, such as the one for the failed user lookup, so only the first three are
  // compared. The assertion also keeps begin() + 3 within the vector.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), want);
}

TEST_F(Exec, ExecutableDirectoryJoinsPath) {
  struct Case {
    const char* path;  // nullptr: unset
    const char* want;
  };
  // Entries are compared as whole text: /x/bin/ does not count as /x/bin, so the directory is
  // appended after it. An empty or unset PATH gives just the directory, with no leading colon,
  // since that would add an empty entry.
  const Case cases[] = {
      {"/usr/bin:/x/bin", "/usr/bin:/x/bin"},
      {"/usr/bin", "/usr/bin:/x/bin"},
      {"", "/x/bin"},
      {nullptr, "/x/bin"},
      {"/x/bin/:/usr/bin", "/x/bin/:/usr/bin:/x/bin"},
      {"::/x/bin", "::/x/bin"},
  };
  for (const auto& c : cases) {
    EnvMap env;
    if (c.path) {
      ASSERT_TRUE(env.put("PATH", c.path).ok());
    }
    auto o = options(std::move(env));
    auto s = Subprocess::init(o);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(get(*s, "PATH"), c.want) << (c.path ? c.path : "(unset)");
    EXPECT_EQ(get(*s, "NUVIX_BIN_DIR"), "/x/bin");
  }
}

TEST_F(Exec, NoExecutablePathIsOnlyLogged) {
  g_system.exe.reset();
  auto o = options();
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(get(*s, "NUVIX_BIN_DIR"), "<unset>");
  EXPECT_TRUE(
      logs_.hasStderrLine("warning(io_exec): failed to get nuvix exe path err=error.FileNotFound"));
}

TEST_F(Exec, OverridesComeLastButTheWorkingDirectoryWins) {
  EnvMap env;
  ASSERT_TRUE(env.put("VTE_VERSION", "7200").ok());
  auto o = options(std::move(env));
  // TERM replaces the computed value, PWD loses to working_directory, and of the two entries for A
  // the later one wins.
  o.env_overrides = {{"TERM", "vt100"}, {"PWD", "/elsewhere"}, {"A", "1"}, {"A", "2"}};
  o.working_directory = "/home/u/src";
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(get(*s, "VTE_VERSION"), "<unset>");
  EXPECT_EQ(get(*s, "TERM"), "vt100");
  EXPECT_EQ(get(*s, "PWD"), "/home/u/src");
  EXPECT_EQ(get(*s, "A"), "2");
  EXPECT_EQ(s->workingDirectory(), "/home/u/src");

  auto again = options();
  // The inherited VTE_VERSION is dropped before overrides are applied, so one given as an override
  // stays.
  again.env_overrides = {{"VTE_VERSION", "1"}};
  auto t = Subprocess::init(again);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(get(*t, "VTE_VERSION"), "1");
}

TEST_F(Exec, FishPreparationOrdersTheDataDirectories) {
  ResourcesDir res;
  auto o = options();
  o.resources_dir = res.path();
  o.command = Command::makeShell("fish");
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  // The fish directory goes in front and the resources parent at the end, with the standard
  // directories kept between them.
  EXPECT_EQ(get(*s, "XDG_DATA_DIRS"),
            res.path() + "/shell-integration:/usr/local/share:/usr/share:" + res.path() + "/..");
}

TEST_F(Exec, OverlongTerminfoFailsThePreparation) {
  EnvMap env;
  ASSERT_TRUE(env.put("KEEP", "me").ok());
  auto o = options(std::move(env));
  // The parent is 1021 bytes long, so with /terminfo added the value would need 1030 bytes, more
  // than the preparation accepts.
  o.resources_dir = "/" + std::string(1020, 'r') + "/res";
  auto s = Subprocess::init(o);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), Error::NoSpaceLeft);
  EXPECT_EQ(*o.environment.get("KEEP"), "me");  // still the caller's
}

class HomeDir {
 public:
  explicit HomeDir(bool hush) {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/nuvix-home-XXXXXX";
    path_ = ::mkdtemp(tmpl);
    // The temporary stream creates the file and closes it at once; it stays empty because only its
    // presence is being tested.
    if (hush) std::ofstream(path_ + "/.hushlogin") << "";
  }
  ~HomeDir() { [[maybe_unused]] int rc = std::system(("rm -rf " + path_).c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(Exec, LoginArguments) {
  for (bool hush : {true, false}) {
    HomeDir home(hush);
    g_system.user = os::passwd::Entry{"/bin/zsh", home.path(), "alice"};
    auto o = options();
    o.command = Command::makeShell("zsh -l");
    o.shell_integration = config::ShellIntegration::none;
    auto s = Subprocess::init(o);
    ASSERT_TRUE(s.ok());
    // A shell command goes through bash so that exec -l can replace bash with the command started
    // as a login shell.
    std::vector<std::string> want = {"/usr/bin/login", "-q",        "-flp",
                                     "alice",          "/bin/bash", "--noprofile",
                                     "--norc",         "-c",        "exec -l zsh -l"};
    // Index 1 is -q, expected only when the home directory has a .hushlogin.
    if (!hush) want.erase(want.begin() + 1);
    EXPECT_EQ(s->args(), want) << (hush ? "with" : "without") << " .hushlogin";
  }
}

TEST_F(Exec, LoginWithADirectCommandAndAMissingHome) {
  g_system.user = os::passwd::Entry{std::nullopt, "/nonexistent/home", "bob"};
  auto o = options();
  o.command = Command::makeDirect({"/bin/zsh", "-l"});
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  // A direct command follows the user name word for word, with no bash between. The unreadable
  // home counts as having no .hushlogin, so -q is absent.
  EXPECT_EQ(s->args(),
            (std::vector<std::string>{"/usr/bin/login", "-flp", "bob", "/bin/zsh", "-l"}));
  EXPECT_TRUE(
      logs_.hasStderrLine("warning(io_exec): failed to open home dir, not checking for hushlogin "
                          "err=error.FileNotFound"));
}

TEST_F(Exec, PlainArgumentsWithoutAUser) {
  auto o = options();
  o.command = Command::makeShell("fish");
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->args(), (std::vector<std::string>{"/bin/sh", "-c", "fish"}));
  EXPECT_TRUE(logs_.hasStderrLine(
      "warning(io_exec): failed to read passwd, not using a login shell err=error.OutOfMemory"));

  g_system.user = os::passwd::Entry{};  // an entry without a name
  auto direct = options();
  direct.command = Command::makeDirect({"/bin/zsh", "-l"});
  auto t = Subprocess::init(direct);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->args(), (std::vector<std::string>{"/bin/zsh", "-l"}));
  EXPECT_TRUE(
      logs_.hasStderrLine("warning(io_exec): failed to get username, not using a login shell"));
}

TEST_F(Exec, DefaultCommandIsSh) {
  auto o = options();
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  // With no command in the options and no user entry, the command falls back to sh.
  EXPECT_EQ(s->args(), (std::vector<std::string>{"/bin/sh", "-c", "sh"}));
}

TEST_F(Exec, StopWithoutAStartedCommandDoesNothing) {
  auto o = options();
  auto s = Subprocess::init(o);
  ASSERT_TRUE(s.ok());
  s->stop();
  s->stop();
  EXPECT_FALSE(s->command());
  s->setStarted({std::nullopt, false});  // no process id: cleared without a signal
  s->stop();
  EXPECT_FALSE(s->command());
}

// A child for the stop sequence. `leave_group_after_ms` < 0: never leaves our group. The
// child reports, through a pipe, that its signal disposition is set (and, when it leaves
// at once, that it has left), so the stop never races its set-up.
pid_t spawnChild(bool ignore_hangup, int leave_group_after_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // This has to come before the ready byte, or the parent could send SIGHUP while the default
    // action still applies.
    if (ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    if (leave_group_after_ms == 0) ::setpgid(0, 0);
    [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
    ::close(ready[1]);
    // The delay starts after the ready byte, so the parent can begin its stop while the child
    // still shares its group.
    if (leave_group_after_ms > 0) {
      ::usleep(static_cast<useconds_t>(leave_group_after_ms) * 1000);
      ::setpgid(0, 0);
    }
    // pause returns after a handled signal, so the loop leaves a fatal signal as the child's only
    // way out.
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  // The parent's write end is already closed, so a child that dies early shows up as end of file
  // and does not use up the ten seconds.
  pollfd p{ready[0], POLLIN, 0};
  ::poll(&p, 1, 10'000);
  char byte;
  [[maybe_unused]] ssize_t n = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return pid;
}

bool reaped(pid_t pid) {
  // ECHILD means the child was already collected. A running child would give 0 and an uncollected
  // zombie its own pid, so both count as not reaped.
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A prepared record (made before the child, so the preparation's time never eats into
// the child's timing) that holds `pid` as its started command.
Subprocess prepared() {
  auto o = options();
  o.shell_integration = config::ShellIntegration::none;
  auto s = Subprocess::init(o);
  // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
  // record.
  EXPECT_TRUE(s.ok());
  return std::move(*s);
}

Subprocess started(bool ignore_hangup, int leave_group_after_ms, pid_t* pid) {
  Subprocess s = prepared();
  *pid = spawnChild(ignore_hangup, leave_group_after_ms);
  // From here the record answers for the child: stop() or the record's destruction ends and
  // collects it.
  s.setStarted({*pid, false});
  return s;
}

// The first limit, 1000 ms, is well above the 100 ms after which the slowest child leaves our
// group.
const StopTimeouts kQuick{std::chrono::milliseconds(1000), std::chrono::milliseconds(200),
                          std::chrono::milliseconds(5000)};

TEST_F(Exec, StopHangsUpAChildThatObeys) {
  pid_t pid;
  Subprocess s = started(false, 0, &pid);
  // The preparation logs warnings of its own, so they are cleared to let the empty text below
  // speak for the stop alone.
  logs_.clear();
  s.stop(kQuick);
  EXPECT_TRUE(reaped(pid));
  EXPECT_FALSE(s.command());
  EXPECT_EQ(logs_.stderrText(), "");
}

TEST_F(Exec, StopKillsAChildThatIgnoresTheHangUp) {
  pid_t pid;
  Subprocess s = started(true, 0, &pid);
  s.stop(kQuick);
  EXPECT_TRUE(reaped(pid));
  EXPECT_TRUE(logs_.hasStderrLine("warning(io_exec): child ignored SIGHUP, sending SIGKILL pid=" +
                                  std::to_string(pid)));
}

TEST_F(Exec, StopWaitsForTheChildToLeaveOurGroup) {
  pid_t pid;
  Subprocess s = started(false, 100, &pid);
  s.stop(kQuick);
  EXPECT_TRUE(reaped(pid));
  EXPECT_TRUE(logs_.hasStderrLine("warning(io_exec): pgid is our own, retrying"));
}

TEST_F(Exec, AChildThatNeverLeavesOurGroupIsSignalledAlone) {
  pid_t pid;
  // The child stays in the test's own group for good, so the stop has to give up retrying and
  // signal the single process.
  Subprocess s = started(false, -1, &pid);
  s.stop({std::chrono::milliseconds(50), std::chrono::milliseconds(200),
          std::chrono::milliseconds(5000)});
  // We are still here: our own group was not hung up.
  EXPECT_TRUE(reaped(pid));
}

TEST_F(Exec, FreeingTheRecordStopsTheChild) {
  pid_t pid;
  { Subprocess s = started(false, 0, &pid); }
  // The record went out of scope just above, so its destructor alone must have signalled and
  // collected the child.
  EXPECT_TRUE(reaped(pid));
}

TEST(ExecExit, RuntimeInWholeMilliseconds) {
  EXPECT_EQ(runtimeMs({10, 0}, {11, 500'000'000}), 1500u);
  // The nanoseconds need a borrow from the seconds: the difference is 0.999999999 s, and the part
  // below a millisecond is cut off, not rounded up to 1000.
  EXPECT_EQ(runtimeMs({10, 900'000'000}, {11, 899'999'999}), 999u);
  EXPECT_EQ(runtimeMs({10, 0}, {10, 0}), 0u);
  EXPECT_EQ(runtimeMs({11, 0}, {10, 0}), 0u);  // a clock that went back
}

TEST(ExecExit, ReapsTheChildAndReportsItsCode) {
  timespec start{};
  ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &start), 0);
  const pid_t pid = ::fork();
  // _Exit skips exit handlers and stream flushing, so the forked copy cannot repeat the test
  // program's output or clean-up.
  if (pid == 0) std::_Exit(3);
  // The code comes from the child reaped, not from the caller.
  const ChildExited exited = childExited(pid, 0, start);
  EXPECT_EQ(exited.exit_code, 3u);
  // The bound is loose because the time to fork and reap depends on the machine's load.
  EXPECT_LT(exited.runtime_ms, 60'000u);
  EXPECT_TRUE(reaped(pid));
}

}  // namespace
}  // namespace nuvix::termio::exec
