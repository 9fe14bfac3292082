// app_compare_probe: measures one terminal on its own X display, showing
// app_compare_pane in a tmux pane. It finds the pane's top left cell on the window, then
// times, by polling that cell's pixels:
//   - key (or tap) to echo: an X key through XTest, or a tap (button press and release)
//     at a point of the window, until the echoed character changes the cell;
//   - server byte to screen: a command written to the pane's FIFO (the pane program
//     prints a character at once) until the cell changes;
//   - the CPU the terminal spends to show a file: from the command that writes it until
//     the mark the pane prints after it is on screen (utime + stime of all its threads);
//     and each thread's part of it (with its wake-ups: for the app, its frame completions
//     count its frames);
//   - its peak resident set (VmHWM) after that;
//   - its CPU while idle with a blinking cursor, and the cursor's changes seen meanwhile.
// For the keys it also reports when the pane program read each (the pane tells, on the same
// monotonic clock). The pane hides its cursor for everything but the idle phase, so that a blink is
// never taken for an echo. Results go to standard output as "name value" lines.
//
//   app_compare_probe --display :N --window ID --pid PID --commands FIFO --replies FIFO
//       [--tap-a X,Y --tap-b X,Y] [--samples N] [--cat FILE] [--idle-seconds S]
//       [--tmux-pid PID]
// With the tmux server's PID it also reports how much tmux wrote meanwhile (to its
// clients: it passes on less than the pane wrote when a terminal falls behind).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Options {
  std::string display;
  Window window = 0;
  int pid = 0;
  std::string commands;
  std::string replies;
  std::optional<std::pair<int, int>> tapA;
  std::optional<std::pair<int, int>> tapB;
  int samples = 40;
  std::string catFile;
  double idleSeconds = 20;
  int tmuxPid = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "app_compare_probe: %s\n", message.c_str());
  std::exit(1);
}

std::optional<std::pair<int, int>> parsePoint(const char* text) {
  int x = 0;
  int y = 0;
  if (std::sscanf(text, "%d,%d", &x, &y) != 2) return std::nullopt;
  return std::make_pair(x, y);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--display") {
      o.display = value;
    } else if (name == "--window") {
      o.window = static_cast<Window>(std::strtoul(value, nullptr, 0));
    } else if (name == "--pid") {
      o.pid = std::atoi(value);
    } else if (name == "--commands") {
      o.commands = value;
    } else if (name == "--replies") {
      o.replies = value;
    } else if (name == "--tap-a") {
      o.tapA = parsePoint(value);
    } else if (name == "--tap-b") {
      o.tapB = parsePoint(value);
    } else if (name == "--samples") {
      o.samples = std::max(1, std::atoi(value));
    } else if (name == "--cat") {
      o.catFile = value;
    } else if (name == "--tmux-pid") {
      o.tmuxPid = std::atoi(value);
    } else if (name == "--idle-seconds") {
      o.idleSeconds = std::atof(value);
    } else {
      fail("unknown option " + name);
    }
  }
  if (o.window == 0 || o.pid <= 0 || o.commands.empty() || o.replies.empty()) {
    fail(
        "usage: app_compare_probe --display :N --window ID --pid PID --commands FIFO "
        "--replies FIFO [--tap-a X,Y --tap-b X,Y] [--samples N] [--cat FILE] "
        "[--idle-seconds S] [--tmux-pid PID]");
  }
  if (o.tapA.has_value() != o.tapB.has_value()) fail("--tap-a and --tap-b go together");
  return o;
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A picture of a part of the screen, as rows of 32-bit pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

size_t differingPixels(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    n += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return n;
}

class TermDisplay {
 public:
  explicit TermDisplay(const Options& o) {
    display_ = XOpenDisplay(o.display.empty() ? nullptr : o.display.c_str());
    if (display_ == nullptr) fail("cannot open display " + o.display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) fail("no XTest");
    root_ = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, o.window, &attributes) == 0) fail("no such window");
    Window child = 0;
    XTranslateCoordinates(display_, o.window, root_, 0, 0, &window_.x, &window_.y, &child);
    window_.width = attributes.width;
    window_.height = attributes.height;
  }
  ~TermDisplay() { XCloseDisplay(display_); }
  TermDisplay(const TermDisplay&) = delete;
  TermDisplay& operator=(const TermDisplay&) = delete;

  const Rect& window() const { return window_; }

  // `r` in window coordinates.
  Picture capture(const Rect& r) const {
    Picture p;
    XImage* image =
        XGetImage(display_, root_, window_.x + r.x, window_.y + r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = r.width;
    p.height = r.height;
    p.pixels.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    const bool direct = image->bits_per_pixel == 32;
    for (int y = 0; y < r.height; ++y) {
      const char* row = image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < r.width; ++x) {
        uint32_t pixel = 0;
        if (direct) {
          std::memcpy(&pixel, row + static_cast<ptrdiff_t>(x) * 4, 4);
        } else {
          pixel = static_cast<uint32_t>(XGetPixel(image, x, y));
        }
        p.pixels[static_cast<size_t>(y * r.width + x)] = pixel & 0xffffffu;
      }
    }
    XDestroyImage(image);
    return p;
  }
  Picture captureWindow() const { return capture({0, 0, window_.width, window_.height}); }

  void key(char c) {
    const char name[2] = {c, 0};
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }
  void moveTo(std::pair<int, int> p) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), window_.x + p.first,
                         window_.y + p.second, 0);
    XSync(display_, False);
  }
  void tap() {
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  Rect window_;
};

// The pane program's two FIFOs.
class Pane {
 public:
  Pane(const std::string& commands, const std::string& replies) {
    commands_ = ::open(commands.c_str(), O_RDWR | O_CLOEXEC);
    replies_ = ::open(replies.c_str(), O_RDWR | O_CLOEXEC);
    if (commands_ < 0 || replies_ < 0) fail("cannot open the pane's FIFOs");
  }
  void send(const std::string& line) const {
    const std::string bytes = line + "\n";
    if (::write(commands_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      fail("cannot write to the pane");
  }
  // The next reply line, waiting at most `timeout`.
  std::string reply(milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
      if (left <= 0) return "timeout";
      pollfd fd{replies_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(replies_, buffer, sizeof buffer);
      if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Sends a command and waits for its reply ("key" lines meanwhile are passed over).
  void command(const std::string& line, milliseconds timeout = milliseconds(10000)) {
    send(line);
    const auto end = Clock::now() + timeout;
    std::string r;
    do {
      r = reply(std::chrono::duration_cast<milliseconds>(end - Clock::now()));
    } while (r.rfind("key ", 0) == 0);
    if (r != "ok") fail("pane command '" + line + "': " + r);
  }
  // When the pane read the next key (CLOCK_MONOTONIC, as Clock), or none within `timeout`.
  std::optional<Clock::time_point> keyArrival(milliseconds timeout) {
    const std::string r = reply(timeout);
    if (r.rfind("key ", 0) != 0) return std::nullopt;
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(r.substr(4))));
  }
  void dropReplies() {
    while (reply(milliseconds(0)) != "timeout") {
    }
  }

 private:
  int commands_ = -1;
  int replies_ = -1;
  std::string pending_;
};

// utime + stime in seconds, from a /proc stat line whose name ends at `close` (its ")").
double statCpuSeconds(const std::string& stat, size_t close) {
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// utime + stime of every thread of the process, in seconds.
double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) fail("the terminal's process is gone");
  return statCpuSeconds(stat, close);
}

// The CPU (utime + stime, seconds) and the voluntary context switches of each thread of
// the process so far, by thread name (threads of one name summed).
struct ThreadFigures {
  double cpu = 0;
  long long wakeups = 0;
};
std::map<std::string, ThreadFigures> threadFigures(int pid) {
  std::map<std::string, ThreadFigures> out;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(task.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = task + "/" + entry->d_name;
    std::ifstream in(path + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    for (char& c : name)
      if (c == ' ') c = '_';
    ThreadFigures& f = out[name];
    f.cpu += statCpuSeconds(stat, close);
    std::ifstream status(path + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        f.wakeups += std::atoll(line.c_str() + 24);
  }
  ::closedir(dir);
  return out;
}

// The bytes the process has written so far (wchar of /proc/PID/io), or -1.
long long writtenBytes(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("wchar:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

// A line of /proc/PID/status in kB ("VmHWM" and the like).
long statusKb(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Waits until the window has not changed for `quiet`, at most `limit`.
void settle(const TermDisplay& screen, milliseconds quiet, milliseconds limit) {
  const auto end = Clock::now() + limit;
  Picture last = screen.captureWindow();
  auto stillSince = Clock::now();
  while (Clock::now() < end && Clock::now() - stillSince < quiet) {
    std::this_thread::sleep_for(milliseconds(40));
    Picture now = screen.captureWindow();
    if (differingPixels(last, now) != 0) {
      stillSince = Clock::now();
      last = std::move(now);
    }
  }
}

// The top left cell: where the window changes when the pane draws a full block there and
// changes back when it clears it again (what changed otherwise meanwhile, a banner or an
// animation, does not count). A few tries, while the window settles.
Rect findCell(const TermDisplay& screen, Pane& pane, Picture* blockPicture) {
  const auto still = [&](const char* command) {
    pane.command(command);
    settle(screen, milliseconds(400), milliseconds(5000));
    return screen.captureWindow();
  };
  std::string why;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Picture blank = still("blank");
    const Picture block = still("mark");
    const Picture again = still("blank");
    if (blank.width != again.width || blank.width != block.width || blank.height != again.height ||
        blank.height != block.height) {
      why = "the window changed size";
      continue;
    }
    int left = blank.width;
    int top = blank.height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < blank.height; ++y) {
      for (int x = 0; x < blank.width; ++x) {
        const uint32_t b = block.at(x, y);
        if (blank.at(x, y) == b || again.at(x, y) == b || blank.at(x, y) != again.at(x, y))
          continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    const Rect cell{left, top, right - left + 1, bottom - top + 1};
    if (right < 0) {
      why = "the window did not change when the pane drew at its top left cell";
    } else if (cell.width > blank.width / 8 || cell.height > blank.height / 8) {
      why = "more than the top left cell changed (" + std::to_string(cell.width) + "x" +
            std::to_string(cell.height) + " pixels): the window is not still";
    } else {
      pane.command("mark");
      settle(screen, milliseconds(400), milliseconds(5000));
      *blockPicture = screen.capture(cell);
      pane.command("blank");
      settle(screen, milliseconds(400), milliseconds(5000));
      return cell;
    }
  }
  fail(why);
}

// Waits until the cell differs from `before` (when `until` is empty) or matches `until`
// within a few pixels; the milliseconds that took, or none past `limit`.
std::optional<double> waitForCell(const TermDisplay& screen, const Rect& cell,
                                  const Picture& before, const Picture* until,
                                  Clock::time_point start, milliseconds limit) {
  const size_t tolerance = until == nullptr ? 0 : until->pixels.size() / 50;
  while (Clock::now() - start < limit) {
    const Picture now = screen.capture(cell);
    const bool done = until == nullptr ? differingPixels(before, now) != 0
                                       : differingPixels(*until, now) <= tolerance;
    if (done) return msSince(start);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::nullopt;
}

// How many times the region changed within `seconds` (looked at every 20 ms).
int countChanges(const TermDisplay& screen, const Rect& region, double seconds) {
  const auto start = Clock::now();
  Picture last = screen.capture(region);
  int changes = 0;
  while (msSince(start) < seconds * 1000) {
    std::this_thread::sleep_for(milliseconds(20));
    Picture now = screen.capture(region);
    if (differingPixels(last, now) != 0) {
      ++changes;
      last = std::move(now);
    }
  }
  return changes;
}

struct Samples {
  std::vector<double> ms;
  int missed = 0;
  void print(const char* name) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1) + 0.5)]; };
    if (ms.empty()) {
      std::printf("%s_median_ms nan\n", name);
    } else {
      std::printf("%s_median_ms %.1f\n%s_p10_ms %.1f\n%s_p90_ms %.1f\n", name, at(0.5), name,
                  at(0.1), name, at(0.9));
    }
    std::printf("%s_samples %zu\n%s_missed %d\n", name, ms.size(), name, missed);
    std::fflush(stdout);
  }
};

// Each sample starts once the whole window has been still for a while (the last echo and
// whatever the trigger drew besides, a pressed key, are done), after a random pause (so
// that the samples fall at every phase of the terminal's frame clock).
template <typename Trigger>
Samples sampleEchoes(const TermDisplay& screen, const Rect& cell, int count, Trigger trigger,
                     Pane* pane = nullptr, Samples* arrivals = nullptr) {
  Samples s;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, 50);
  for (int i = 0; i < count; ++i) {
    settle(screen, milliseconds(150), milliseconds(1500));
    std::this_thread::sleep_for(milliseconds(pause(random)));
    const Picture before = screen.capture(cell);
    const Clock::time_point start = trigger(i);
    const auto ms = waitForCell(screen, cell, before, nullptr, start, milliseconds(3000));
    if (ms) {
      s.ms.push_back(*ms);
    } else {
      ++s.missed;
    }
    if (arrivals != nullptr) {
      const auto arrival = pane->keyArrival(milliseconds(ms ? 500 : 0));
      if (arrival) {
        arrivals->ms.push_back(std::chrono::duration<double, std::milli>(*arrival - start).count());
      } else {
        ++arrivals->missed;
      }
      pane->dropReplies();
    }
  }
  return s;
}

// Keys alternate between two characters, so that each echo changes the cell.
char letter(int i) {
  return i % 2 == 0 ? 'a' : 'b';
}

// Key (or tap) to echo, with the input's part of it (until the program in the pane read
// the key), then server byte to screen.
void measureLatencies(const Options& o, TermDisplay& screen, Pane& pane, const Rect& cell) {
  Samples arrivals;
  pane.dropReplies();
  Samples keys = sampleEchoes(
      screen, cell, o.samples,
      [&](int i) {
        if (o.tapA) {
          screen.moveTo(i % 2 == 0 ? *o.tapA : *o.tapB);
          std::this_thread::sleep_for(milliseconds(20));
          const auto start = Clock::now();
          screen.tap();
          return start;
        }
        const auto start = Clock::now();
        screen.key(letter(i));
        return start;
      },
      &pane, &arrivals);
  keys.print(o.tapA ? "tap_echo" : "key_echo");
  arrivals.print(o.tapA ? "tap_to_server" : "key_to_server");

  // The cell shows the last key's letter; the bytes go on with the other one.
  const int offset = o.samples % 2;
  Samples bytes = sampleEchoes(screen, cell, o.samples, [&](int i) {
    const auto start = Clock::now();
    pane.send(std::string("glyph ") + letter(i + offset));
    return start;
  });
  bytes.print("byte_echo");
}

// The CPU to show the file, until the mark after it (`block`) is in the cell.
void measureCat(const Options& o, const TermDisplay& screen, Pane& pane, const Rect& cell,
                const Picture& block) {
  pane.command("blank");
  settle(screen, milliseconds(300), milliseconds(5000));
  const Picture before = screen.capture(cell);
  const double cpu = cpuSeconds(o.pid);
  const auto threadsBefore = threadFigures(o.pid);
  const long long tmuxWritten = o.tmuxPid > 0 ? writtenBytes(o.tmuxPid) : -1;
  const auto start = Clock::now();
  pane.command("cat " + o.catFile, milliseconds(600000));
  const double written = msSince(start);
  const auto shown = waitForCell(screen, cell, before, &block, start, milliseconds(600000));
  if (!shown) fail("the mark after the file never showed");
  const double spent = cpuSeconds(o.pid) - cpu;
  std::printf("cat_cpu_s %.2f\ncat_wall_s %.2f\ncat_written_s %.2f\n", spent, *shown / 1000,
              written / 1000);
  // Each thread's part; the app's frame completions wake once a frame, which makes their
  // wake-ups a count of its frames.
  for (const auto& [name, after] : threadFigures(o.pid)) {
    const auto found = threadsBefore.find(name);
    const ThreadFigures was = found == threadsBefore.end() ? ThreadFigures{} : found->second;
    const long long wakeups = after.wakeups - was.wakeups;
    std::printf("cat_thread %s %.2f %lld\n", name.c_str(), after.cpu - was.cpu, wakeups);
    if (name == "gpu-completion" && wakeups > 0)
      std::printf("cat_frames %lld\ncat_cpu_ms_per_frame %.2f\n", wakeups,
                  spent * 1000 / static_cast<double>(wakeups));
  }
  if (tmuxWritten >= 0) {
    const double sent = static_cast<double>(writtenBytes(o.tmuxPid) - tmuxWritten) / 1e6;
    std::printf("cat_tmux_sent_mb %.1f\ncat_cpu_ms_per_sent_mb %.1f\n", sent,
                sent > 0 ? spent * 1000 / sent : 0.0);
  }
  std::fflush(stdout);
}

// The CPU while the pane shows a blinking cursor and nothing else happens.
void measureIdle(const Options& o, const TermDisplay& screen, Pane& pane, const Rect& cell) {
  pane.command("idle");
  std::this_thread::sleep_for(milliseconds(3000));
  const double cpu = cpuSeconds(o.pid);
  const auto start = Clock::now();
  // The cursor may be drawn a little beyond the block's pixels (a bar at the cell's edge).
  const Rect window = screen.window();
  Rect around{std::max(0, cell.x - 3), std::max(0, cell.y - 3), 0, 0};
  around.width = std::min(window.width, cell.x + cell.width + 3) - around.x;
  around.height = std::min(window.height, cell.y + cell.height + 3) - around.y;
  const int changes = countChanges(screen, around, o.idleSeconds);
  const double wall = msSince(start) / 1000;
  std::printf("idle_cpu_percent %.2f\nidle_cursor_changes %d\n",
              (cpuSeconds(o.pid) - cpu) / wall * 100, changes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  TermDisplay screen(o);
  Pane pane(o.commands, o.replies);
  Picture block;
  const Rect cell = findCell(screen, pane, &block);
  std::printf("cell %d %d %d %d\n", cell.x, cell.y, cell.width, cell.height);
  // Nothing but an echo may change the cell: no cursor blinks there, nothing animates.
  std::printf("cell_changes_while_still %d\n", countChanges(screen, cell, 2.0));
  std::fflush(stdout);
  measureLatencies(o, screen, pane, cell);
  if (!o.catFile.empty()) measureCat(o, screen, pane, cell, block);
  std::printf("peak_rss_mb %.1f\n", static_cast<double>(statusKb(o.pid, "VmHWM")) / 1024);
  std::fflush(stdout);
  if (o.idleSeconds > 0) measureIdle(o, screen, pane, cell);
  pane.command("blank");
  return 0;
}
