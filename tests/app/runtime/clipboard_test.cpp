// The clipboard bridge on a real surface and the in-memory pasteboard: programs' OSC 52
// writes and reads, pastes, the primary selection for the selection clipboards, consent,
// and the completion of every read.
#include <cstring>
#include "app/runtime/runtime_fixture.h"

#include "runtime/clipboard.h"

namespace velmoterm::runtime::testing {
namespace {

using platform::ui::PasteboardKind;

class ClipboardTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    consent_ = [this](const std::string& text, nuvix_clipboard_request_e kind,
                      std::function<void(bool)> answer) {
      asked_.push_back({text, kind});
      answer(allow_);
    };
  }
  nuvix_surface_t surface() {
    if (host_ == nullptr) {
      start();
      host_ = newHost().get();
    }
    return host_->nuvixSurface();
  }
  // The OSC 52 reply the program received, once it arrives.
  std::string reply() {
    std::string r;
    drainUntil([&] {
      const std::string t = RemoteBytes::instance().text();
      const size_t at = t.find("\x1b]52;");
      if (at == std::string::npos) return false;
      const size_t end = t.find_first_of("\x07\x1b", at + 1);
      if (end == std::string::npos) return false;
      r = t.substr(at + 5, end - at - 5);
      return true;
    });
    return r;
  }

  struct Question {
    std::string text;
    nuvix_clipboard_request_e kind;
  };
  std::vector<Question> asked_;
  bool allow_ = true;
  HeadlessSurfaceHost* host_ = nullptr;  // owned by the fixture's hosts_
};

TEST_F(ClipboardTest, ACopiedSelectionLandsOnTheClipboard) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  feed(s, "hello world");
  for (const char* action : {"select_all", "copy_to_clipboard"})
    nuvix_surface_binding_action(s, action, std::strlen(action));
  ASSERT_TRUE(drainUntil([&] { return pasteboard_.text(PasteboardKind::Clipboard).has_value(); }));
  EXPECT_EQ(pasteboard_.text(PasteboardKind::Clipboard)->rfind("hello world", 0), 0u);
}

TEST_F(ClipboardTest, AProgramsWriteLandsOnTheClipboardItNamesByDefault) {
  // clipboard-write is "allow" by default: tmux's and an editor's copies reach the
  // clipboard (c) and the primary selection (p).
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "kept");
  feed(s, "\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ=\x07\x1b]52;c;?\x07");
  EXPECT_EQ(reply(), "c;aGVsbG8=");  // handled after the writes: "hello"
  EXPECT_EQ(pasteboard_.text(PasteboardKind::Clipboard), "hello");
  EXPECT_EQ(pasteboard_.text(PasteboardKind::PrimarySelection), "world");
}

TEST_F(ClipboardTest, AProgramReadDeliversTheClipboardOnlyWithConsent) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "secret");
  feed(s, "\x1b]52;c;?\x07");
  EXPECT_EQ(reply(), "c;c2VjcmV0");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].text, "secret");
  EXPECT_EQ(asked_[0].kind, NUVIX_CLIPBOARD_REQUEST_OSC_52_READ);
}

TEST_F(ClipboardTest, ARefusedReadIsAnsweredWithEmptyContents) {
  allow_ = false;
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "secret");
  feed(s, "\x1b]52;c;?\x07");
  EXPECT_EQ(reply(), "c;");
}

TEST_F(ClipboardTest, WithoutAnyoneToAskTheReadIsRefusedAndStillAnswered) {
  consent_ = nullptr;
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "secret");
  feed(s, "\x1b]52;c;?\x07");
  EXPECT_EQ(reply(), "c;");
}

TEST_F(ClipboardTest, AReadOfAnEmptyPasteboardIsCompletedWithTheEmptyText) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  feed(s, "\x1b]52;c;?\x07");
  EXPECT_EQ(reply(), "c;");
}

TEST_F(ClipboardTest, APasteFromTheSelectionClipboardReadsThePrimarySelection) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "general");
  pasteboard_.setText(PasteboardKind::PrimarySelection, "picked");
  const char* action = "paste_from_selection";
  nuvix_surface_binding_action(s, action, std::strlen(action));
  EXPECT_TRUE(drainUntil(
      [&] { return RemoteBytes::instance().text().find("picked") != std::string::npos; }));
  EXPECT_EQ(RemoteBytes::instance().text().find("general"), std::string::npos);
}

TEST_F(ClipboardTest, APasteSendsThePasteboardTextToTheRemoteSide) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "pasted words");
  const char* action = "paste_from_clipboard";
  nuvix_surface_binding_action(s, action, std::strlen(action));
  EXPECT_TRUE(drainUntil(
      [&] { return RemoteBytes::instance().text().find("pasted words") != std::string::npos; }));
}

TEST_F(ClipboardTest, ARequestWhoseSurfaceIsGoneIsDroppedWhenItsTaskRuns) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  void* userdata = nuvix_surface_userdata(s);
  int state = 0;  // never reaches the core: the task finds no surface
  host_->freeSurface();
  queue_.drain();
  NuvixRuntimeClipboard::read(userdata, NUVIX_CLIPBOARD_STANDARD, &state);
  EXPECT_EQ(queue_.drain(), 1u);  // and it completed nothing: `state` is no request
}

TEST(ClipboardWrite, TheFirstPlainTextEntryIsTaken) {
  struct Case {
    std::vector<nuvix_clipboard_content_s> entries;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{{"text/html", "<b>x</b>"}, {"text/plain", "x"}}, "x"},
      {{{"text/plain", nullptr}, {"text/plain", "second"}}, "second"},
      {{{"text/plain", ""}}, ""},
      {{{"Text/Plain", "y"}}, std::nullopt},
      {{{"text/plain;charset=utf-8", "y"}}, std::nullopt},
      {{{nullptr, "y"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NuvixRuntimeClipboard::extractPlainText(c.entries.data(), c.entries.size()), c.text);
  EXPECT_EQ(NuvixRuntimeClipboard::extractPlainText(nullptr, 3), std::nullopt);
}

TEST_F(ClipboardTest, AWriteThatAsksForConsentLeavesThePasteboardAlone) {
  nuvix_surface_t s = surface();
  ASSERT_NE(s, nullptr);
  const nuvix_clipboard_content_s entry{"text/plain", "x"};
  NuvixRuntimeClipboard::write(nuvix_surface_userdata(s), NUVIX_CLIPBOARD_STANDARD, &entry, 1,
                               true);
  NuvixRuntimeClipboard::write(nuvix_surface_userdata(s), NUVIX_CLIPBOARD_STANDARD, &entry, 0,
                               false);
  queue_.drain();
  EXPECT_EQ(pasteboard_.writes(), 0u);
  NuvixRuntimeClipboard::write(nuvix_surface_userdata(s), NUVIX_CLIPBOARD_STANDARD, &entry, 1,
                               false);
  EXPECT_EQ(pasteboard_.writes(), 0u);  // later, on the main queue
  queue_.drain();
  EXPECT_EQ(pasteboard_.text(PasteboardKind::Clipboard), "x");
}

}  // namespace
}  // namespace velmoterm::runtime::testing
