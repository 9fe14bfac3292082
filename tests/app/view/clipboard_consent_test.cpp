// The clipboard consent question on the app's alert: what it shows, its answers, one
// question at a time, and a program's read of the clipboard on the real core answered
// through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime/runtime_fixture.h"
#include "view/clipboard_consent.h"

namespace velmoterm::view {
namespace {

using platform::ui::PasteboardKind;
using Strings = std::vector<std::string>;

TEST(ClipboardConsentText, TheFirstLineIsShownCleanedAndCut) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"echo hi", "\u201Cecho hi\u201D"},
      {"\n  first\nsecond\r\nthird\n", "\u201Cfirst\u201D and 2 more lines"},
      {"a\nb", "\u201Ca\u201D and 1 more line"},
      {"tab\there\x1b[2J", "\u201Ctab here [2J\u201D"},
      {"bad \xff byte", "\u201Cbad \uFFFD byte\u201D"},
      {std::string(70, 'x'), "\u201C" + std::string(60, 'x') + "\u2026\u201D"},
      {"", ""},  // replaced below
      {"", "(no text)"},
      {"\n\n", "(no text)"},
  };
  // Sixty characters, not bytes: a two-byte letter counts once.
  cases[6] = {[] {
                std::string s;
                for (int i = 0; i < 65; ++i)
                  s += "\u00E9";
                return s;
              }(),
              [] {
                std::string s = "\u201C";
                for (int i = 0; i < 60; ++i)
                  s += "\u00E9";
                return s + "\u2026\u201D";
              }()};
  for (const Case& c : cases)
    EXPECT_EQ(ClipboardConsentAlert::preview(c.text), c.shown) << c.text;
  EXPECT_EQ(ClipboardConsentAlert::title(NUVIX_CLIPBOARD_REQUEST_PASTE), "Paste This Text?");
  EXPECT_EQ(ClipboardConsentAlert::title(NUVIX_CLIPBOARD_REQUEST_OSC_52_READ),
            "Read the Clipboard?");
}

TEST(ClipboardConsent, AskAnswerAndRefuseWhileAQuestionIsOpen) {
  shell::AlertView alert;
  alert.layout({400, 800});
  std::vector<std::string> answers;
  {
    ClipboardConsentAlert consent(alert);
    const runtime::ClipboardConsent ask = consent.consent();
    const auto record = [&](const char* name) {
      return [&answers, name](bool allowed) {
        answers.push_back(std::string(name) + (allowed ? ":allowed" : ":denied"));
      };
    };
    ask("rm -rf /tmp/x\nls", NUVIX_CLIPBOARD_REQUEST_PASTE, record("paste"));
    ASSERT_TRUE(alert.presented());
    EXPECT_EQ(alert.title(), "Paste This Text?");
    EXPECT_NE(alert.message().find("\u201Crm -rf /tmp/x\u201D and 1 more line"), std::string::npos);
    EXPECT_EQ(alert.buttonTitles(), (Strings{"Deny", "Allow"}));
    // A second request while the question is open is refused at once.
    ask("secret", NUVIX_CLIPBOARD_REQUEST_OSC_52_READ, record("read"));
    EXPECT_EQ(answers, Strings{"read:denied"});
    EXPECT_EQ(alert.title(), "Paste This Text?");
    ASSERT_TRUE(alert.press("Allow"));
    EXPECT_FALSE(alert.presented());
    EXPECT_FALSE(consent.asking());
    // The next one is asked; a tap beside the box denies it.
    ask("secret", NUVIX_CLIPBOARD_REQUEST_OSC_52_READ, record("read"));
    EXPECT_EQ(alert.title(), "Read the Clipboard?");
    alert.pressOK();
    EXPECT_EQ(answers, (Strings{"read:denied", "paste:allowed", "read:denied"}));
    // A question still open when the consent goes is never answered, and the alert goes.
    ask("x", NUVIX_CLIPBOARD_REQUEST_PASTE, record("left"));
  }
  EXPECT_FALSE(alert.presented());
  EXPECT_EQ(answers.size(), 3u);
}

// A program reading the clipboard on the real core: the question shows the clipboard's
// first line, and the program gets the text only when the person allows it.
class ClipboardConsentCoreTest : public runtime::testing::RuntimeTest {
 protected:
  std::string reply() {
    std::string r;
    drainUntil([&] {
      const std::string t = runtime::testing::RemoteBytes::instance().text();
      const size_t at = t.find("\x1b]52;");
      if (at == std::string::npos) return false;
      const size_t end = t.find_first_of("\x07\x1b", at + 1);
      if (end == std::string::npos) return false;
      r = t.substr(at + 5, end - at - 5);
      return true;
    });
    return r;
  }
};

TEST_F(ClipboardConsentCoreTest, AProgramsReadIsDeliveredOnlyWhenAllowed) {
  shell::AlertView alert;
  alert.layout({400, 800});
  ClipboardConsentAlert consent(alert);
  consent_ = consent.consent();
  start();
  const auto host = newHost();
  ASSERT_TRUE(host && host->nuvixSurface() != nullptr);
  pasteboard_.setText(PasteboardKind::Clipboard, "secret\nmore");
  feed(host->nuvixSurface(), "\x1b]52;c;?\x07");
  ASSERT_TRUE(drainUntil([&] { return alert.presented(); }));
  EXPECT_EQ(alert.title(), "Read the Clipboard?");
  EXPECT_NE(alert.message().find("\u201Csecret\u201D"), std::string::npos);
  EXPECT_TRUE(runtime::testing::RemoteBytes::instance().text().empty());
  ASSERT_TRUE(alert.press("Allow"));
  EXPECT_EQ(reply(), "c;c2VjcmV0Cm1vcmU=");

  runtime::testing::RemoteBytes::instance().clear();
  feed(host->nuvixSurface(), "\x1b]52;c;?\x07");
  ASSERT_TRUE(drainUntil([&] { return alert.presented(); }));
  ASSERT_TRUE(alert.press("Deny"));
  EXPECT_EQ(reply(), "c;");
}

}  // namespace
}  // namespace velmoterm::view
