/*
 * Runs an app on a private X server and lets a test act on it from outside.
 * VirtualDisplay::start() comes first, since the display name it obtains is put before each
 * command run on that display. DisplayWindow::find() then waits for a window and records its
 * geometry, which turns points in the window into screen positions for xdotool. ChildProcess
 * starts and reaps the processes, and the functions at the end read the grid and menu positions
 * from the app's log. Failures come back as false, an empty value or nothing, not as exceptions of
 * their own.
 */
#include "app/e2e/app_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velmoterm::e2e {

namespace {

// Polls `condition` (another process's state) until it holds or `timeout` passes.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
  // The condition is tested before the clock, so it runs at least once even with a zero timeout. A
  // slow condition can overrun the deadline by its own duration.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Returns the exit status, or -1 when the pipe could not be opened or the shell did not exit
// normally. `output` receives standard output only, and also when the command failed.
int runShellCommand(const std::string& command, std::string* output) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  // Appends by count, not as a C string, so the zero bytes in a window dump survive.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int status = ::pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveCommand(const std::string& name) {
  return runShellCommand("command -v " + name + " >/dev/null 2>&1", nullptr) == 0;
}

// This process's environment with `changes` applied: "NAME=value" sets NAME, a bare
// "NAME" removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  // A bare name has no '=', so find() gives npos and substr() the whole text: "HOME" and
  // "HOME=/tmp" both yield "HOME".
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // With A=0, B=2 and C=3 in the environment, the changes "A=1" and "B" leave C=3 here, and A=1
    // is appended below.
    bool replaced = false;
    for (const std::string& change : changes)
      replaced = replaced || nameOf(change) == nameOf(entry);
    if (!replaced) out.push_back(entry);
  }
  for (const std::string& change : changes)
    if (change.find('=') != std::string::npos) out.push_back(change);
  return out;
}

// The pointers lead into `texts`, which must outlive them unchanged. The closing null is how exec
// finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The number after `key` in `text` from `from` on (strtod's reading of it).
std::optional<double> numberAfter(const std::string& text, const std::string& key,
                                  size_t from = 0) {
  // Only the first match counts. strtod stops at the first character that does not belong to the
  // number, so text may follow directly.
  const size_t at = text.find(key, from);
  if (at == std::string::npos) return std::nullopt;
  const char* start = text.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  // An unmoved `end` means there was no number; infinity and NaN are refused as well.
  if (end == start || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "AxB" after `key`: both numbers.
std::optional<std::pair<double, double>> pairAfter(const std::string& text, const std::string& key,
                                                   size_t from) {
  const std::optional<double> first = numberAfter(text, key, from);
  if (!first) return std::nullopt;
  // The search starts behind the key because keys such as " cell_px=" contain an 'x' themselves.
  // In " cell_px=9x18" it finds the one between the numbers.
  const size_t x = text.find('x', text.find(key, from) + key.size());
  if (x == std::string::npos) return std::nullopt;
  const std::optional<double> second = numberAfter(text, "x", x);
  if (!second) return std::nullopt;
  return std::pair{*first, *second};
}

// The newline is left out; a last line without one runs to the end of the text.
std::string lineFrom(const std::string& text, size_t at) {
  const size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". `text` must not be empty, as the
// search advances by its length.
size_t occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
    ++count;
  return count;
}

// ChildProcess

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped is killed. Once it has been waited for, its number may belong to
  // another process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// True means only that the fork worked. A program that cannot be executed shows up later as exit
// status 127.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& outputPath, int keepFd) {
  // The argument and environment lists are built before the fork, because the child must not
  // allocate memory.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = environmentWith(env);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(environment);
  const std::string output = outputPath.empty() ? "/dev/null" : outputPath;
  // Emptied here, before the child runs: a log left by an earlier run must not be read as
  // this run's.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return false;
  pid_ = ::fork();
  // The parent closes its copy of the log descriptor in both cases; a negative pid means that no
  // child exists.
  if (pid_ != 0) {
    ::close(out);
    return pid_ > 0;
  }
  // The child: only async-signal-safe calls from here on, the test process may run threads.
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  // Drops descriptors inherited from the test process, including the originals just duplicated
  // onto 0 to 2. `keepFd` is spared, and its close-on-exec flag is cleared below so that it
  // survives the exec.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) ::close(fd);
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  ::execvpe(argp[0], argp.data(), envp.data());
  ::_exit(127);
}

// Goes by the stored status, which running() and terminate() fill in. Until one of them has seen
// the end, an exited child still reads as running.
std::string ChildProcess::endDescription() const {
  if (!status_) return "still running";
  if (WIFEXITED(*status_)) return "exit status " + std::to_string(WEXITSTATUS(*status_));
  if (WIFSIGNALED(*status_)) return "signal " + std::to_string(WTERMSIG(*status_));
  return "wait status " + std::to_string(*status_);
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // waitpid hands out a child's status once, so it is stored for later calls. A result of 0 means
  // the child has not ended.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// Returns the raw wait status of a child that had already ended or that ended within `timeout` of
// SIGTERM. Nothing means that it was never started or had to be killed; after a kill the status is
// still stored for endDescription().
std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  if (status_) return status_;
  ::kill(pid_, SIGTERM);
  if (waitFor([&] { return !running(); }, timeout)) return status_;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  status_ = status;
  return std::nullopt;
}

// VirtualDisplay

VirtualDisplay::~VirtualDisplay() {
  // Does nothing when the server was never started.
  server_.terminate(std::chrono::seconds(10));
}

bool VirtualDisplay::start() {
  // The command to look for, and the package named in the skip reason: without xwd it reads "no
  // xwd (package x11-apps)".
  const std::pair<const char*, const char*> tools[] = {{"Xvfb", "xvfb"},
                                                       {"xdotool", "xdotool"},
                                                       {"xclip", "xclip"},
                                                       {"xwd", "x11-apps"},
                                                       {"convert", "imagemagick"}};
  for (const auto& [tool, package] : tools) {
    if (!haveCommand(tool)) {
      skipReason_ = std::string("no ") + tool + " (package " + package + ")";
      return false;
    }
  }
  int fds[2];
  // Both ends close on exec by default; start() lifts that in the child for the write end alone,
  // passed as `keepFd`.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    skipReason_ = "no pipe for Xvfb's display number";
    return false;
  }
  // Xvfb takes the first free display number and writes it to the pipe.
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      size, "-nolisten", "tcp", "-noreset"},
                                     {}, "", fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd reader{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
  while (started && number.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // Waits in steps of 100 ms, so the deadline is checked even while the server stays silent.
    if (::poll(&reader, 1, 100) <= 0) continue;
    char c = 0;
    // With this process's write end closed above, a server that dies gives end of file here
    // instead of a wait until the deadline.
    if (::read(fds[0], &c, 1) != 1) break;  // the server ended
    number += c;
  }
  ::close(fds[0]);
  // The newline proves the number complete: a lone "1" could be the start of "12".
  if (number.empty() || number.back() != '\n') {
    skipReason_ = "Xvfb did not start";
    return false;
  }
  number.pop_back();
  name_ = ":" + number;
  return true;
}

// The assignment reaches only the first command of a shell line; later parts of a pipeline would
// not see this display.
int VirtualDisplay::run(const std::string& command, std::string* output) const {
  return runShellCommand("DISPLAY='" + name_ + "' " + command, output);
}

// DisplayWindow

std::optional<DisplayWindow> DisplayWindow::find(const VirtualDisplay& display,
                                                 const std::string& title) {
  std::string id;
  if (!waitFor(
          [&] {
            std::string out;
            // xdotool reads the title as a regular expression, anchored to match the whole name.
            // If several windows match, the first listed is used.
            display.run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null", &out);
            id = out.substr(0, out.find('\n'));
            return !id.empty();
          },
          kAppTimeout))
    return std::nullopt;
  std::string geometry;
  if (display.run("xdotool getwindowgeometry --shell " + id, &geometry) != 0) return std::nullopt;
  // "WINDOW=…\nX=…\nY=…\nWIDTH=…\nHEIGHT=…\n…"
  const auto value = [lines = "\n" + geometry](const std::string& key) {
    return static_cast<int>(numberAfter(lines, "\n" + key + "=").value_or(-1));
  };
  const int width = value("WIDTH"), height = value("HEIGHT");
  if (width <= 0 || height <= 0) return std::nullopt;
  return DisplayWindow(display, id, value("X"), value("Y"), width, height);
}

// Adds the window's position as recorded by find(), so a window moved since then is missed. With
// x_ = 100, a point at 12.6 becomes 113. The trailing space lets commands be strung together.
std::string DisplayWindow::at(WindowPoint p) const {
  return "mousemove " + std::to_string(std::lround(x_ + p.x)) + " " +
         std::to_string(std::lround(y_ + p.y)) + " ";
}

// All commands go to one xdotool process, so no process start delays the steps of a gesture.
bool DisplayWindow::xdotool(const std::string& commands) const {
  return display_->run("xdotool " + commands) == 0;
}

bool DisplayWindow::tap(const std::vector<WindowPoint>& points) const {
  std::string commands;
  for (const WindowPoint& p : points)
    commands += at(p) + "mousedown 1 mouseup 1 ";
  return xdotool(commands);
}

// Leaves the button down, so that a test can look at the held state; moveAndLift() completes the
// gesture.
bool DisplayWindow::press(WindowPoint p) const {
  return xdotool(at(p) + "mousedown 1");
}

std::string DisplayWindow::movesAndLift(WindowPoint from, WindowPoint to, int steps,
                                        double stepSeconds) const {
  char pause[32];
  std::snprintf(pause, sizeof pause, "sleep %.3f ", stepSeconds);
  std::string commands;
  for (int i = 1; i <= steps; ++i) {
    // Starts one step beyond `from` and ends exactly on `to`: from 0 to 100 in 4 steps gives 25,
    // 50, 75 and 100, with a pause before each.
    const double t = static_cast<double>(i) / steps;
    commands += pause + at({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  return commands + "mouseup 1";
}

bool DisplayWindow::moveAndLift(WindowPoint from, WindowPoint to, int steps,
                                double stepSeconds) const {
  return xdotool(movesAndLift(from, to, steps, stepSeconds));
}

bool DisplayWindow::drag(WindowPoint from, WindowPoint to, int steps, double stepSeconds) const {
  return xdotool(at(from) + "mousedown 1 " + movesAndLift(from, to, steps, stepSeconds));
}

bool DisplayWindow::wheel(WindowPoint p, int notches) const {
  // X reports the wheel as buttons, 4 for up and 5 for down: -3 notches become three clicks of
  // button 5.
  const int button = notches > 0 ? 4 : 5;
  return xdotool(at(p) + "click --repeat " + std::to_string(std::abs(notches)) + " " +
                 std::to_string(button));
}

bool DisplayWindow::focus() const {
  // Waits until the window has the focus, so that input sent next reaches it.
  return xdotool("windowfocus --sync " + id_);
}

// Returns the raw window dump, ready for differingBytes() or savePng(), or an empty string on
// failure.
std::string DisplayWindow::capture() const {
  std::string picture;
  if (display_->run("xwd -silent -id " + id_, &picture) != 0) return {};
  return picture;
}

bool DisplayWindow::savePng(const std::string& capture, const std::string& path) const {
  const std::string dump = path + ".xwd";
  {
    // The block closes the stream, which flushes the dump to disk before convert reads it.
    std::ofstream out(dump, std::ios::binary);
    out << capture;
    if (!out) return false;
  }
  const bool ok = runShellCommand("convert 'xwd:" + dump + "' 'png:" + path + "'", nullptr) == 0;
  ::unlink(dump.c_str());
  return ok;
}

size_t differingBytes(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  // Bytes beyond the shorter text count as different: "abcd" against "abX" gives 2, one for the
  // length and one for the 'X'.
  size_t count = std::max(a.size(), b.size()) - common;
  for (size_t i = 0; i < common; ++i)
    count += a[i] != b[i] ? 1 : 0;
  return count;
}

std::optional<std::string> clipboardText(const VirtualDisplay& display) {
  std::string text;
  // xclip waits for the program that owns the selection, so the time limit keeps one that does not
  // answer from hanging the test.
  if (display.run("timeout 10 xclip -o -selection clipboard 2>/dev/null", &text) != 0)
    return std::nullopt;
  return text;
}

// The app's log

std::optional<GridPlacement> lastGridPlacement(const std::string& log) {
  // Starts from the last request and searches forward, so older layouts are not mixed in. If the
  // lines after it are not logged yet, the result is nothing rather than the previous layout.
  const size_t request = log.rfind("quantization requested_pt=");
  if (request == std::string::npos) return std::nullopt;
  const std::optional<double> scale = numberAfter(log, " scale=", request);
  const size_t grid = log.find("quantization grid cols=", request);
  const size_t config = log.find("quantization config ", request);
  if (!scale || *scale <= 0 || grid == std::string::npos || config == std::string::npos)
    return std::nullopt;
  const std::optional<double> columns = numberAfter(log, " cols=", grid);
  const std::optional<double> rows = numberAfter(log, " rows=", grid);
  const auto cell = pairAfter(log, " cell_px=", grid);
  const auto remainder = pairAfter(log, " remainder_reported_px=", grid);
  const auto paddingX = numberAfter(log, " padding_x=", config);
  const auto paddingY = numberAfter(log, " padding_y=", config);
  if (!columns || !rows || !cell || !remainder || !paddingX || !paddingY) return std::nullopt;
  GridPlacement p;
  p.columns = static_cast<int>(*columns);
  p.rows = static_cast<int>(*rows);
  // The log gives pixels, and dividing by the scale yields window units: 18 px at scale 2 is 9.
  p.cellWidth = cell->first / *scale;
  p.cellHeight = cell->second / *scale;
  // With balanced padding the grid sits in the middle of what it leaves over; otherwise
  // at the padding.
  if (lineFrom(log, config).find(" padding_balance=true") != std::string::npos) {
    // Half the remainder lies on each side: 14 px at scale 2 puts the origin at 3.5.
    p.originX = remainder->first / 2 / *scale;
    p.originY = remainder->second / 2 / *scale;
  } else {
    // The configured padding is used as logged, without dividing by the scale.
    p.originX = *paddingX;
    p.originY = *paddingY;
  }
  return p;
}

std::optional<MenuPlacement> lastMenuPlacement(const std::string& log) {
  const size_t at = log.rfind("touch selection menu shown ");
  if (at == std::string::npos) return std::nullopt;
  // Searching within this one line keeps a missing field from being filled by a later entry.
  const std::string line = lineFrom(log, at);
  const auto x = numberAfter(line, " x="), y = numberAfter(line, " y=");
  const auto width = numberAfter(line, " width="), height = numberAfter(line, " height=");
  const size_t actions = line.find(" actions=");
  if (!x || !y || !width || !height || actions == std::string::npos) return std::nullopt;
  MenuPlacement menu{*x, *y, *width, *height, {}};
  // The actions run to the end of the line and are split at commas only, so a title may contain
  // spaces.
  std::stringstream list(line.substr(actions + std::strlen(" actions=")));
  for (std::string title; std::getline(list, title, ',');)
    menu.actions.push_back(title);
  return menu;
}

}  // namespace velmoterm::e2e
