// The X11 pasteboard against a real X server (Xvfb) and another client of it (xclip):
// texts of any size both ways (INCR past one request), a PNG offered as image/png, an
// owner that never answers.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui/pasteboard.h"

namespace platform::ui {
namespace {

// Gives each test a private Xvfb and one X11Pasteboard connected to it, with xclip and raw xcb
// connections acting as the other clients. SetUp learns the display number from the server through
// a pipe, and everything later connects to that display. Payloads travel through files in a
// scratch directory, so bytes are compared exactly as they were written. offer() returns only once
// the clipboard has changed hands, so a read that follows it meets the new owner.
bool onPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// An Xvfb of its own, on the display number it picks.
class X11PasteboardTest : public ::testing::Test {
 protected:
  // Googletest runs TearDown even after a skip or a fatal failure here, so TearDown has to cope
  // with fields that still hold their initial values.
  void SetUp() override {
    if (!onPath("Xvfb") || !onPath("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(fds[1], 3);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "64x64x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The write end had to be closed first: held open here, it would keep the loop below from
    // seeing end of file when the child dies without writing a number.
    std::string number;
    char c;
    // Blocks until the server has a display and reports it: "99" and a newline give the display
    // ":99".
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    dir_ = ::testing::TempDir() + "/velmoterm-x11-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    pasteboard_ = X11Pasteboard::open(display_.c_str());
    ASSERT_TRUE(pasteboard_);
  }
  void TearDown() override {
    // Goes first, while the server it is connected to is still running.
    pasteboard_.reset();
    // After a skip server_ is still -1, and kill(-1) would signal every process this user may
    // signal.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs `command` with DISPLAY set; its exit status.
  int run(const std::string& command) const {
    // system() returns a wait status, so an exit code of 1 comes back as 256; the callers compare
    // with 0 only. The DISPLAY prefix reaches just the first simple command of the string.
    return std::system(("DISPLAY=" + display_ + " " + command).c_str());
  }
  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to xclip.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The window that owns the clipboard now, asked as another client.
  xcb_window_t clipboardOwner() const {
    // XCB_NONE stands both for an unowned clipboard and for a reply that failed.
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    xcb_window_t owner = XCB_NONE;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (atom != nullptr) {
      xcb_get_selection_owner_reply_t* r =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      if (r != nullptr) owner = r->owner;
      std::free(r);
    }
    std::free(atom);
    xcb_disconnect(c);
    return owner;
  }
  // xclip serves the file on the clipboard from the background, until another owner comes.
  // Its foreground process may end before the background one owns the clipboard: this
  // waits (bounded) until the owner has changed.
  void offer(const std::string& path, const std::string& type = "UTF8_STRING") const {
    // Must be read before xclip starts, or a quick takeover would look like no change. The sleeps
    // add up to 10 s at most (1000 times 10 ms).
    const xcb_window_t before = clipboardOwner();
    ASSERT_EQ(run("xclip -selection clipboard -t " + type + " -i '" + path + "'"), 0);
    for (int i = 0; i < 1000 && clipboardOwner() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(clipboardOwner(), before) << "xclip did not take the clipboard";
  }

  // Stops at the first line that reaches 2 MiB (2097152 bytes). The running number makes a lost or
  // swapped piece visible, and the two- and three-byte characters let a cut between pieces fall
  // inside one.
  static std::string largeText() {
    std::string text;
    for (int i = 0; text.size() < (size_t{2} << 20); ++i)
      text += "line " + std::to_string(i) + " \xc3\xa9\xe2\x82\xac\n";
    return text;
  }

  pid_t server_ = -1;
  std::string display_;
  std::string dir_;
  std::unique_ptr<X11Pasteboard> pasteboard_;
};

TEST_F(X11PasteboardTest, ReadsATextOfAnySize) {
  for (const std::string& text : {std::string("hello \xc3\xa9"), largeText()}) {
    ASSERT_NO_FATAL_FAILURE(offer(file("text", text)));
    const std::optional<std::string> got = pasteboard_->text(PasteboardKind::Clipboard);
    ASSERT_TRUE(got);
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of text.
    EXPECT_TRUE(*got == text) << got->size() << " bytes read of " << text.size();
    EXPECT_EQ(pasteboard_->lastReadFailure(), "");
    EXPECT_FALSE(pasteboard_->hasImages());
  }
}

TEST_F(X11PasteboardTest, AnEmptyClipboardHoldsNoTextAndNoFailure) {
  EXPECT_EQ(pasteboard_->text(PasteboardKind::Clipboard), std::nullopt);
  EXPECT_EQ(pasteboard_->lastReadFailure(), "");
}

TEST_F(X11PasteboardTest, ServesWhatItHoldsToOtherClientsAndToItself) {
  const std::string text = largeText();
  ASSERT_TRUE(pasteboard_->setText(PasteboardKind::Clipboard, text));
  ASSERT_TRUE(pasteboard_->setText(PasteboardKind::PrimarySelection, "primary"));
  EXPECT_TRUE(pasteboard_->text(PasteboardKind::Clipboard) == text)
      << "its own, without a round trip";
  // This thread is blocked in system() while xclip asks, so the pasteboard has to serve the
  // request without any call from the test.
  ASSERT_EQ(run("xclip -o -selection clipboard > '" + dir_ + "/out'"), 0);
  EXPECT_TRUE(read("out") == text) << read("out").size() << " bytes of " << text.size();
  ASSERT_EQ(run("xclip -o -selection primary > '" + dir_ + "/primary'"), 0);
  EXPECT_EQ(read("primary"), "primary");
  ASSERT_EQ(run("xclip -o -selection clipboard -t TARGETS > '" + dir_ + "/targets'"), 0);
  EXPECT_NE(read("targets").find("UTF8_STRING"), std::string::npos);
  // Another owner takes the clipboard over.
  ASSERT_NO_FATAL_FAILURE(offer(file("other", "other")));
  // Having lost the clipboard, the pasteboard must ask the new owner and not answer with the large
  // text it set before.
  EXPECT_EQ(pasteboard_->text(PasteboardKind::Clipboard), "other");
}

TEST_F(X11PasteboardTest, APngIsHandedOutAsItIs) {
  // Only the signature is real and the rest is filler, so the comparison passes only if the bytes
  // are handed on without being decoded.
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string(300000, '\x01');  // past one request: INCR
  ASSERT_NO_FATAL_FAILURE(offer(file("image.png", png), "image/png"));
  EXPECT_TRUE(pasteboard_->hasImages());
  const std::optional<std::vector<uint8_t>> got = pasteboard_->png();
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), png);
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersIsAFailureThatSaysSo) {
  // A client that takes the clipboard and then reads none of its events.
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // An input-only window that is never mapped is enough to own a selection.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  xcb_intern_atom_reply_t* clipboard =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  xcb_set_selection_owner(c, window, clipboard->atom, XCB_CURRENT_TIME);
  std::free(clipboard);
  // Requests are buffered, and the reply proves that the server has handled the change of owner
  // before the pasteboard asks over its own connection.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  EXPECT_EQ(pasteboard_->text(PasteboardKind::Clipboard), std::nullopt);
  EXPECT_EQ(pasteboard_->lastReadFailure(), "the clipboard's owner did not answer within 5 s");
  // Stays open until after the read: closing it destroys the window and frees the selection, which
  // would turn this into the empty clipboard case.
  xcb_disconnect(c);
}

}  // namespace
}  // namespace platform::ui
