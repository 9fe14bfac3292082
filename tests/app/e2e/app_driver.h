// Driving the real app from outside, as a person at a touch screen would: a virtual X
// display of its own (Xvfb, its number picked free by the server), the velmoterm program
// on it with its output in a log file, the pointer as one finger (xdotool), the X
// clipboard (xclip) and screenshots of the window (ImageMagick's import).
//
//   VirtualDisplay display;
//   if (!display.start()) GTEST_SKIP() << display.skipReason();
//   ChildProcess app;
//   app.start({program}, {"DISPLAY=" + display.name()}, logPath);
//   auto window = DisplayWindow::find(display, "VelmoTerm");
//   window->tap({{108, 672}});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmoterm::e2e {

constexpr auto kAppTimeout = std::chrono::seconds(60);

// A child process started from an argument list, with its standard output and error in
// a file (or discarded). The destructor kills it if it still runs and waits for it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `env` is added to this process's environment ("NAME=value" replaces NAME). `keepFd`
  // stays open in the child (no other descriptor past standard error does).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputPath, int keepFd = -1);
  pid_t pid() const { return pid_; }
  bool running();
  // How the process ended, once running() has seen it end: "exit status N" or "signal N".
  std::string endDescription() const;
  // Sends SIGTERM and waits up to `timeout` for the end; the wait status, or none (the
  // process is then killed).
  std::optional<int> terminate(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb server on the first free display number.
class VirtualDisplay {
 public:
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 900;

  VirtualDisplay() = default;
  // Ends the server with SIGTERM, so that it removes its lock file and socket.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False, with skipReason() set, when Xvfb or the tools that drive the app are missing,
  // or the server does not start.
  bool start();
  const std::string& skipReason() const { return skipReason_; }
  // ":N"
  const std::string& name() const { return name_; }
  // Runs `command` with /bin/sh against this display; its exit status, `output` filled
  // with its standard output.
  int run(const std::string& command, std::string* output = nullptr) const;

 private:
  ChildProcess server_;
  std::string name_;
  std::string skipReason_;
};

struct WindowPoint {
  double x = 0;
  double y = 0;
};

// A top-level window of the display, found by its title; points are the window's own
// (the app draws at one pixel per point on Xvfb).
class DisplayWindow {
 public:
  DisplayWindow(const VirtualDisplay& display, std::string id, int x, int y, int width, int height)
      : display_(&display), id_(std::move(id)), x_(x), y_(y), width_(width), height_(height) {}
  // Waits until a window titled exactly `title` is mapped.
  static std::optional<DisplayWindow> find(const VirtualDisplay& display, const std::string& title);

  int width() const { return width_; }
  int height() const { return height_; }
  // Finger down and up at each point in turn, as quick taps.
  bool tap(const std::vector<WindowPoint>& points) const;
  // Finger down at `p`, kept down.
  bool press(WindowPoint p) const;
  // The finger pressed at `from` moves to `to` in `steps` even steps `stepSeconds` apart
  // (the pace of a finger), and lifts.
  bool moveAndLift(WindowPoint from, WindowPoint to, int steps, double stepSeconds) const;
  // Press at `from`, then as moveAndLift.
  bool drag(WindowPoint from, WindowPoint to, int steps, double stepSeconds) const;
  // Wheel notches at `p`: up (towards older output) when `notches` > 0, down otherwise.
  bool wheel(WindowPoint p, int notches) const;
  // Gives this window the keyboard focus (there is no window manager to do it).
  bool focus() const;
  const std::string& id() const { return id_; }
  // The window's picture as X shows it now (an xwd dump); empty when it cannot be had.
  std::string capture() const;
  // A picture from capture() as a PNG file.
  bool savePng(const std::string& capture, const std::string& path) const;

 private:
  std::string at(WindowPoint p) const;  // "mousemove X Y" in screen pixels
  std::string movesAndLift(WindowPoint from, WindowPoint to, int steps, double stepSeconds) const;
  bool xdotool(const std::string& commands) const;

  const VirtualDisplay* display_;
  std::string id_;
  int x_, y_, width_, height_;
};

// How many bytes differ between two pictures from capture() (all of the longer one's
// tail when their sizes differ).
size_t differingBytes(const std::string& a, const std::string& b);

// The text on the display's CLIPBOARD selection; none when nobody holds text there.
std::optional<std::string> clipboardText(const VirtualDisplay& display);

// Where the terminal's cell grid lies in the window, from the app's last size report: the
// cell size and the grid's top left corner, in window points.
struct GridPlacement {
  double originX = 0;
  double originY = 0;
  double cellWidth = 0;
  double cellHeight = 0;
  int columns = 0;
  int rows = 0;
  WindowPoint cellCentre(int column, int row) const {
    return {originX + (column + 0.5) * cellWidth, originY + (row + 0.5) * cellHeight};
  }
};
std::optional<GridPlacement> lastGridPlacement(const std::string& log);

// The edit menu the app showed last, from its log: its frame in window points and its
// actions left to right.
struct MenuPlacement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::vector<std::string> actions;
};
std::optional<MenuPlacement> lastMenuPlacement(const std::string& log);

// How many times `text` occurs in `log`.
size_t occurrences(const std::string& log, const std::string& text);

std::string readWholeFile(const std::string& path);

}  // namespace velmoterm::e2e
