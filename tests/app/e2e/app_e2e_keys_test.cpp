// Keys and pastes as the server receives them: in one app launch, a program in the tmux
// pane writes every byte that reaches it to a file (the terminal raw, nothing echoed),
// while the on-screen keyboard types control combinations and a symbol-layer key and the
// X clipboard (set with xclip) pastes a 2 MB text and a PNG.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>

#include "app/e2e/app_e2e_fixture.h"

namespace velmoterm::e2e {
namespace {

// A 1×1 red PNG.
const std::string kPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9c"
    "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae"
    "B`\x82",
    69);

// A text of 2 MB with Windows line ends and the controls a paste must not pass on.
std::string largeClipboardText() {
  std::string text;
  for (int i = 0; text.size() < (size_t{2} << 20); ++i)
    text += "line " + std::to_string(i) + " caf\xc3\xa9\tend\r\n";
  text += std::string("tail \x1b[31mred\x04\x7f\b\x05 nul") + '\0' + "x\n";
  return text;
}

// What the pane should receive of it: line ends as CR, BS, DEL, ENQ, EOT and ESC as
// spaces, NUL left out, the rest unchanged.
std::string filteredPaste(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (c == '\n') {
      out += '\r';
    } else if (c == '\b' || c == '\x7f' || c == '\x05' || c == '\x04' || c == '\x1b') {
      out += ' ';
    } else if (c != '\0') {
      out += c;
    }
  }
  return out;
}

std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (const unsigned char c : bytes)
    out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15] << ' ';
  return out.str();
}

class KeysEndToEnd : public AppEndToEndTest {
 protected:
  // Every key's centre, by id, from the keyboard's own layout code.
  std::map<std::string, WindowPoint> keyCentres() {
    std::string lines;
    EXPECT_EQ(ssh::testing::runShell(std::string(VELMOTERM_KEYS_TOOL) + " " +
                                         std::to_string(window_->width()) + " " +
                                         std::to_string(window_->height()),
                                     &lines),
              0);
    std::map<std::string, WindowPoint> out;
    std::istringstream in(lines);
    std::string id;
    for (WindowPoint p; in >> id >> p.x >> p.y;)
      out[id] = p;
    return out;
  }
  // The taps that type `text` on either layer.
  std::vector<WindowPoint> tapsFor(const std::string& text) {
    std::string lines;
    EXPECT_EQ(ssh::testing::runShell(std::string(VELMOTERM_KEYS_TOOL) + " " +
                                         std::to_string(window_->width()) + " " +
                                         std::to_string(window_->height()) + " '" + text + "'",
                                     &lines),
              0);
    std::vector<WindowPoint> taps;
    std::istringstream in(lines);
    for (WindowPoint p; in >> p.x >> p.y;)
      taps.push_back(p);
    return taps;
  }

  // A one-shot modifier, then a key: the key is tapped once the modifier shows active (its
  // action follows its haptic, a turn of the app's main queue later).
  // The modifier's face changes at once; a frame later the window may change again (the
  // cursor's blink), so this waits for the change alone, not for a still window.
  void tapWithModifier(WindowPoint modifier, WindowPoint key) {
    const std::string before = window_->capture();
    ASSERT_TRUE(window_->tap({modifier}));
    constexpr size_t kKeyFaceBytes = 400;  // more than the cursor's blink
    ASSERT_TRUE(
        pollUntil([&] { return differingBytes(window_->capture(), before) > kKeyFaceBytes; },
                  std::chrono::seconds(10)))
        << "the modifier did not show active";
    ASSERT_TRUE(window_->tap({key}));
  }

  std::string received() const { return readWholeFile(receivedPath_); }
  // Waits until the pane's program has received `size` bytes.
  bool receivedAtLeast(size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return pollUntil([&] { return received().size() >= size; }, timeout);
  }
  void setClipboard(const std::string& path, const std::string& type) {
    // xclip stays to serve the clipboard: its output must not hold the pipe open.
    ASSERT_EQ(display_.run("xclip -selection clipboard -t " + type + " -i '" + path +
                           "' >/dev/null 2>&1"),
              0);
  }
  void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string receivedPath_;
};

TEST_F(KeysEndToEnd, ControlCombinationsASymbolKeyAndPastesReachTheServerAsXtermSendsThem) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  ASSERT_EQ(::chmod(work_.c_str(), 0755), 0);
  receivedPath_ = work_ + "/received";
  // The pane's shell becomes a program that keeps every byte: raw, no echo.
  tmux(std::string("send-keys -t ") + kSession + " 'stty raw -echo; exec cat > " + receivedPath_ +
       "' Enter");
  ASSERT_TRUE(pollUntil([&] { return ::access(receivedPath_.c_str(), F_OK) == 0; }));
  const std::map<std::string, WindowPoint> keys = keyCentres();
  for (const char* id : {"key-ctrl", "space", "char-/", "char-v", "key-#+="})
    ASSERT_EQ(keys.count(id), 1u) << id;

  // Ctrl+space is NUL, ctrl+/ is US (each ctrl a one-shot, spent on its key).
  tapWithModifier(keys.at("key-ctrl"), keys.at("space"));
  ASSERT_TRUE(receivedAtLeast(1, std::chrono::seconds(20))) << hex(received());
  tapWithModifier(keys.at("key-ctrl"), keys.at("char-/"));
  ASSERT_TRUE(receivedAtLeast(2, std::chrono::seconds(20))) << hex(received());
  // A key of the symbols layer: the layer key, "#", and back to the letters.
  const std::vector<WindowPoint> hash = tapsFor("#");
  ASSERT_EQ(hash.size(), 3u);
  const std::string letters = window_->capture();
  ASSERT_TRUE(window_->tap({hash[0]}));
  screenshotOnceChanged("keys-symbols-layer.png", letters);
  ASSERT_TRUE(window_->tap({hash[1]}));
  const bool typedHash = receivedAtLeast(3, std::chrono::seconds(20));
  if (!typedHash) window_->savePng(window_->capture(), outputPath("keys-hash-missing.png"));
  ASSERT_TRUE(typedHash) << hex(received()) << " tapped at " << hash[1].x << "," << hash[1].y;
  ASSERT_TRUE(window_->tap({hash[2]}));
  EXPECT_EQ(hex(received()), hex(std::string("\0\x1f#", 3)));

  // A 2 MB text on the clipboard, pasted by ctrl+V: all of it, filtered.
  const std::string text = largeClipboardText();
  const std::string textPath = work_ + "/clipboard.txt";
  writeFile(textPath, text);
  setClipboard(textPath, "UTF8_STRING");
  const std::string expectedText = std::string("\0\x1f#", 3) + filteredPaste(text);
  tapWithModifier(keys.at("key-ctrl"), keys.at("char-v"));
  ASSERT_TRUE(receivedAtLeast(expectedText.size(), std::chrono::seconds(120)))
      << received().size() << " of " << expectedText.size() << " bytes\n"
      << appLog();
  const std::string got = received();
  EXPECT_EQ(got.size(), expectedText.size());
  EXPECT_TRUE(got == expectedText)
      << "first difference at byte "
      << std::distance(
             got.begin(),
             std::mismatch(got.begin(), got.end(), expectedText.begin(), expectedText.end()).first);
  EXPECT_TRUE(waitForAppLog("clipboard text inserted via tmux paste-buffer bytes=" +
                            std::to_string(filteredPaste(text).size())))
      << appLog();

  // A PNG on the clipboard: stored on the server under /tmp, its path typed as one
  // bracketed paste.
  const std::string pngPath = work_ + "/clipboard.png";
  writeFile(pngPath, kPng);
  setClipboard(pngPath, "image/png");
  tapWithModifier(keys.at("key-ctrl"), keys.at("char-v"));
  const std::string pasteEnd = "\x1b[201~";
  ASSERT_TRUE(pollUntil([&] {
    return received().size() > expectedText.size() + pasteEnd.size() &&
           received().ends_with(pasteEnd);
  })) << hex(received().substr(expectedText.size()))
      << "\n"
      << appLog();
  const std::string typed = received().substr(expectedText.size());
  const std::string start = "\x1b[200~/tmp/velmoterm-clipboard-";
  ASSERT_EQ(typed.rfind(start, 0), 0u) << hex(typed);
  const std::string remotePath = typed.substr(6, typed.size() - 6 - pasteEnd.size());
  EXPECT_TRUE(remotePath.ends_with(".png")) << remotePath;
  EXPECT_EQ(hex(readWholeFile(remotePath)), hex(kPng)) << "the image as it was on the clipboard";
  EXPECT_TRUE(waitForAppLog("clipboard image uploaded bytes=" + std::to_string(kPng.size())));
  // The pane shows nothing of what it received (no echo): the window as it stands.
  EXPECT_TRUE(window_->savePng(window_->capture(), outputPath("keys-after-pastes.png")));
  ssh::testing::runShell("rm -f '" + remotePath + "'");
}

}  // namespace
}  // namespace velmoterm::e2e
