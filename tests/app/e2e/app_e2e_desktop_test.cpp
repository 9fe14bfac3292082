// The app at a desktop, in one launch: another window takes the keyboard focus while the
// remote side streams output (the terminal goes on drawing it, and a key typed just
// before reaches the shell whole); unmapped and mapped again, the app pauses and resumes
// once; a font-size step on the settings sheet changes the pty
// size the server sees; tmux's clipboard write (OSC 52) lands on the X clipboard, and its
// read of the clipboard is delivered once the person allows it; one
// wheel notch scrolls tmux back three lines; quitting while a banner slides in ends the
// app cleanly. Screenshots of each in the build directory.
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "app/e2e/app_e2e_fixture.h"
#include "shell/app_scene.h"
#include "shell/terminal_settings.h"

namespace velmoterm::e2e {
namespace {

// Finding the settings sheet's controls measures text: Cairo's and fontconfig's caches are
// released at exit, so that the leak check sees only real leaks.
class ReleaseFontCaches final : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kReleaseFontCaches = ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

class AppDesktopTest : public AppEndToEndTest {
 protected:
  std::string tmuxValue(const std::string& format) {
    std::string v = tmux(std::string("display -p -t ") + kSession + " '" + format + "'");
    while (!v.empty() && v.back() == '\n')
      v.pop_back();
    return v;
  }
  int clientWidth() {
    return std::atoi(
        tmux(std::string("list-clients -t ") + kSession + " -F '#{client_width}'").c_str());
  }
  // The columns the app last gave its bridge ("size cols=… rows=…").
  int appColumns() {
    const std::string log = appLog();
    const size_t at = log.rfind("size cols=");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + std::strlen("size cols="));
  }
  WindowPoint terminalCentre() {
    const std::optional<GridPlacement> grid = lastGridPlacement(appLog());
    if (!grid) return {100, 100};
    return grid->cellCentre(grid->columns / 2, grid->rows / 3);
  }
  void screenshot(const std::string& name) {
    EXPECT_TRUE(window_->savePng(window_->capture(), outputPath(name))) << name;
  }
};

TEST_F(AppDesktopTest, FocusFontSizeClipboardWheelAndQuitAsAtADesktop) {
  const std::string fifo = "/tmp/velmoterm-e2e-fifo-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  extraEnvironment_ = "VELMOTERM_NOTIFICATION_FIFO=" + fifo;
  startApp();
  if (HasFatalFailure()) return;

  // Another window takes the keyboard focus just after a key: the key reaches the shell
  // whole (no life-cycle undo), and output streamed meanwhile is drawn.
  ChildProcess other;
  ASSERT_TRUE(
      other.start({"xlogo", "-geometry", "120x120+0+0"}, {"DISPLAY=" + display_.name()}, ""));
  const std::optional<DisplayWindow> logo = DisplayWindow::find(display_, "xlogo");
  ASSERT_TRUE(logo.has_value());
  window_->focus();
  type("echo keep");
  ASSERT_TRUE(logo->focus());
  type("\n");
  EXPECT_TRUE(pollUntil([&] { return paneRowOf("keep").has_value(); })) << pane();
  ASSERT_TRUE(waitForAppLog("reason=windowFocusLost")) << appLog();
  const std::string beforeStream = window_->capture();
  server_.tmux(std::string("send-keys -t ") + kSession +
               " 'for i in $(seq 1 30); do echo streamed$i; sleep 0.05; done' Enter");
  EXPECT_TRUE(pollUntil([&] { return paneRowOf("streamed30").has_value(); })) << pane();
  screenshotOnceChanged("e2e-desktop-1-unfocused-stream.png", beforeStream);
  const std::string log = appLog();
  EXPECT_EQ(occurrences(log, "app inactive: paused nuvix rendering"), 0u) << log;
  EXPECT_EQ(occurrences(log, "render skipped while app inactive"), 0u);
  ASSERT_TRUE(window_->focus());
  EXPECT_TRUE(waitForAppLog("reason=windowFocusGained")) << appLog();

  // A font-size step on the settings sheet: the server's pty follows the app's grid.
  const int columnsBefore = appColumns();
  ASSERT_GT(columnsBefore, 0);
  EXPECT_EQ(clientWidth(), columnsBefore);
  const platform::ui::Size size{static_cast<double>(window_->width()),
                                static_cast<double>(window_->height())};
  const double button = shell::TerminalSettingsButton(nullptr).size().width;
  ASSERT_TRUE(window_->tap({{size.width - shell::TerminalLayout::overlayTrailingInset - button / 2,
                             shell::TerminalLayout::overlayTopInset + button / 2}}));
  const shell::TerminalSettingsSheet::Layout sheet =
      shell::TerminalSettingsSheet::layoutFor(size, shell::TerminalSettingsSheet::Detent::medium);
  const WindowPoint plus{sheet.increase.x + sheet.increase.width / 2,
                         sheet.sheet.y + sheet.increase.y + sheet.increase.height / 2};
  const std::string beforeSheet = window_->capture();
  changedPicture(beforeSheet);  // the sheet is up
  int columns = columnsBefore;
  for (int step = 0; step < 40 && columns == columnsBefore; ++step) {
    const size_t applied = occurrences(appLog(), "applied live terminal font size");
    ASSERT_TRUE(window_->tap({plus}));
    ASSERT_TRUE(waitForAppLog("applied live terminal font size", applied + 1)) << appLog();
    columns = appColumns();
    // Each step's grid is the one the server sees.
    EXPECT_TRUE(pollUntil([&] { return clientWidth() == columns; }))
        << "server " << clientWidth() << " app " << columns;
  }
  EXPECT_LT(columns, columnsBefore);
  screenshot("e2e-desktop-2-font-size-step.png");
  const std::string beforeDone = window_->capture();
  ASSERT_TRUE(window_->tap({{sheet.done.x + sheet.done.width / 2,
                             sheet.sheet.y + sheet.done.y + sheet.done.height / 2}}));
  changedPicture(beforeDone);

  // tmux writes its buffer to the terminal's clipboard (OSC 52): it lands on X's.
  const std::string clients =
      tmux(std::string("list-clients -t ") + kSession + " -F '#{client_name}'");
  const std::string client = clients.substr(0, clients.find('\n'));
  tmux("set -g set-clipboard on");
  tmux("set-buffer -w -t '" + client + "' 'copied by tmux'");
  EXPECT_TRUE(pollUntil([&] { return clipboardText(display_) == "copied by tmux"; },
                        std::chrono::seconds(20)))
      << clipboardText(display_).value_or("<none>") << "\n"
      << appLog();
  screenshot("e2e-desktop-3-osc52-written.png");

  // tmux asks for the terminal's clipboard (OSC 52 read): the app asks the person first.
  // Allowed, the text goes to the server; asked again, the question is kept as a picture
  // and denied.
  ASSERT_EQ(display_.run("sh -c \"printf 'from the desktop' | xclip -selection clipboard "
                         ">/dev/null 2>&1\""),
            0);
  const auto ask = [&] {
    const size_t asked = occurrences(appLog(), "clipboard consent asked kind=osc52_read");
    tmux("refresh-client -l -t '" + client + "'");
    EXPECT_TRUE(waitForAppLog("clipboard consent asked kind=osc52_read", asked + 1)) << appLog();
    const std::string now = appLog();
    const std::string question = now.substr(now.rfind("clipboard consent asked"));
    WindowPoint deny, allow;
    EXPECT_EQ(std::sscanf(question.c_str() + question.find(" deny="), " deny=%lf,%lf allow=%lf,%lf",
                          &deny.x, &deny.y, &allow.x, &allow.y),
              4)
        << question;
    return std::pair{deny, allow};
  };
  const auto [unusedDeny, allow] = ask();
  ASSERT_TRUE(window_->tap({allow}));
  // The answer carries the text to the server: in tmux's buffer, or, where tmux takes it
  // for typed keys (its wait was over), on the shell's line as the reply's base64.
  EXPECT_TRUE(pollUntil([&] {
    return tmux("show-buffer") == "from the desktop" ||
           pane().find("ZnJvbSB0aGUgZGVza3RvcA==") != std::string::npos;
  })) << tmux("list-buffers")
      << "\n"
      << pane();
  tmux(std::string("send-keys -t ") + kSession + " C-u");
  const std::string beforeQuestion = window_->capture();
  const auto [deny, unusedAllow] = ask();
  std::string questionPicture;
  EXPECT_TRUE(pollUntil([&] {
    questionPicture = window_->capture();
    return differingBytes(questionPicture, beforeQuestion) > 400;
  }));
  EXPECT_TRUE(
      window_->savePng(questionPicture, outputPath("e2e-desktop-4-clipboard-question.png")));
  ASSERT_TRUE(window_->tap({deny}));
  ASSERT_TRUE(waitForAppLog("clipboard consent answered kind=osc52_read allowed=false"));
  // A late empty answer may have reached the shell's line: cleared.
  pollUntil([&] { return pane().find("52;") != std::string::npos; }, std::chrono::seconds(3));
  tmux(std::string("send-keys -t ") + kSession + " C-u");

  // One wheel notch over the terminal: tmux scrolls back three lines, and no further.
  server_.tmux(std::string("send-keys -t ") + kSession + " 'seq 1 200' Enter");
  ASSERT_TRUE(pollUntil([&] { return std::atoi(tmuxValue("#{history_size}").c_str()) > 150; }));
  // In copy mode already (at the bottom), so that each report tmux gets is one line up.
  tmux(std::string("copy-mode -t ") + kSession);
  ASSERT_TRUE(
      pollUntil([&] { return tmuxValue("#{pane_mode}:#{scroll_position}") == "copy-mode:0"; }));
  const std::string beforeWheel = window_->capture();
  ASSERT_TRUE(window_->wheel(terminalCentre(), 1));
  EXPECT_TRUE(pollUntil([&] {
    return tmuxValue("#{pane_mode}:#{scroll_position}") == "copy-mode:3";
  })) << tmuxValue("#{pane_mode}:#{scroll_position}");
  screenshotOnceChanged("e2e-desktop-5-wheel-notch.png", beforeWheel);
  EXPECT_EQ(tmuxValue("#{pane_mode}:#{scroll_position}"), "copy-mode:3");  // no momentum
  tmux(std::string("send-keys -t ") + kSession + " -X cancel");

  // Unmapped (as a minimised window is), the app resigns active once and pauses its
  // rendering; mapped again, it resumes once. Neither changes the server's pty size.
  const int widthBeforeUnmap = clientWidth();
  ASSERT_EQ(display_.run("xdotool windowunmap --sync " + window_->id()), 0);
  EXPECT_TRUE(waitForAppLog("app inactive: paused nuvix rendering")) << appLog();
  ASSERT_EQ(display_.run("xdotool windowmap --sync " + window_->id()), 0);
  EXPECT_TRUE(waitForAppLog("app active: resumed nuvix rendering")) << appLog();
  ASSERT_TRUE(window_->focus());
  EXPECT_EQ(occurrences(appLog(), "app inactive: paused nuvix rendering"), 1u);
  EXPECT_EQ(occurrences(appLog(), "app active: resumed nuvix rendering"), 1u);
  EXPECT_EQ(clientWidth(), widthBeforeUnmap);

  // A notification's banner slides in, and the app is asked to quit meanwhile.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string line =
      "{\"title\": \"Build\", \"body\": \"finished\", \"userInfo\": {\"tmux_window_id\": 99}}\n";
  const std::string beforeBanner = window_->capture();
  ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(writer);
  ASSERT_TRUE(pollUntil([&] {
    const std::string now = window_->capture();
    return differingBytes(now, beforeBanner) > 400;
  }));
  screenshot("e2e-desktop-6-banner-at-quit.png");
  const auto quitAt = std::chrono::steady_clock::now();
  const std::optional<int> status = app_.terminate(kAppTimeout);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - quitAt);
  std::printf("quit with a banner on screen took %.2f s\n", took.count());
  ASSERT_TRUE(status.has_value()) << "the app did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                               << appLog();
  other.terminate(std::chrono::seconds(5));
  ::unlink(fifo.c_str());
}

// A tap that comes right after the window gained the keyboard focus acts: here the focus
// and the tap on the settings button go in one xdotool command, so the app reads the
// press within a few ms of the focus-in, and the sheet comes up.
TEST_F(AppDesktopTest, ATapRightAfterTheWindowGainsFocusActs) {
  startApp();
  if (HasFatalFailure()) return;
  ChildProcess other;
  ASSERT_TRUE(
      other.start({"xlogo", "-geometry", "120x120+0+0"}, {"DISPLAY=" + display_.name()}, ""));
  const std::optional<DisplayWindow> logo = DisplayWindow::find(display_, "xlogo");
  ASSERT_TRUE(logo.has_value());
  ASSERT_TRUE(logo->focus());
  ASSERT_TRUE(waitForAppLog("reason=windowFocusLost")) << appLog();
  const double button = shell::TerminalSettingsButton(nullptr).size().width;
  const long x =
      std::lround(window_->width() - shell::TerminalLayout::overlayTrailingInset - button / 2);
  const long y = std::lround(shell::TerminalLayout::overlayTopInset + button / 2);
  const std::string before = window_->capture();
  ASSERT_EQ(display_.run("xdotool search --name VelmoTerm windowfocus --sync mousemove --window "
                         "%1 " +
                         std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mouseup 1"),
            0);
  ASSERT_TRUE(waitForAppLog("reason=windowFocusGained")) << appLog();
  // The sheet covers much of the window; the focus alone changes only the cursor.
  std::string now;
  EXPECT_TRUE(pollUntil(
      [&] {
        now = window_->capture();
        return differingBytes(now, before) > now.size() / 8;
      },
      std::chrono::seconds(20)))
      << "the tap opened no sheet\n"
      << appLog();
}

}  // namespace
}  // namespace velmoterm::e2e
