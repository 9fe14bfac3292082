// What the live handler tells the host: titles, clipboard requests, notifications,
// progress reports and the working directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/handlers/live.h"
#include "terminal/handlers/live_fixture.h"
#include "terminal/vt/remote_log.h"

namespace nuvix::terminal::handlers {
namespace {

using live_testing::Live;
using Tag = SurfaceMessage::Tag;

// Copies by pointer and length, so the text comes back whole whether the message holds it in its
// small or its allocated form, and zero bytes would not end it early.
std::string dataText(const SurfaceMessage& m) {
  const auto s = m.data.slice();
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// Keeps the order of posting and keeps empty titles as entries, so comparing the whole list also
// catches an extra, missing or reordered title.
std::vector<std::string> titles(const Live& l) {
  std::vector<std::string> out;
  for (const auto& m : l.host.postsOf(Tag::set_title))
    out.emplace_back(m.textView());
  return out;
}

// Feeds one title on each side of the limit: 255 bytes are posted unchanged, while 256 bytes are
// dropped whole, not cut, and leave only a warning.
TEST(LiveEventsTest, TitleUpTo255BytesIsPostedAndLongerIsRefused) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  const std::string t255(255, 't');
  l.feed("\x1b]2;" + t255 + "\x07");
  EXPECT_EQ(titles(l), (std::vector<std::string>{t255}));
  EXPECT_TRUE(l.h().title_from_program);
  // The first title left this flag true. It is cleared by hand so that its value after the next
  // feed shows that a refused title does not count as a program title.
  l.h().title_from_program = false;
  l.feed("\x1b]2;" + std::string(256, 'u') + "\x07");
  EXPECT_EQ(titles(l).size(), 1u);
  EXPECT_FALSE(l.h().title_from_program);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_handler): change title requested larger than our buffer size, ignoring"));
}

// Five reports give four titles. /home/me becomes the title because no program has set one, vim
// replaces it, and /tmp is stored without a post. The empty title then posts the stored /tmp and
// hands the title back to the directory, so /srv is posted at once.
TEST(LiveEventsTest, AnEmptyTitleFallsBackToTheWorkingDirectory) {
  Live l;
  l.feed("\x1b]7;file://localhost/home/me\x07");
  l.feed("\x1b]2;vim\x07");
  l.feed("\x1b]7;file://localhost/tmp\x07");  // a program title stays
  l.feed("\x1b]2;\x07");
  l.feed("\x1b]7;file://localhost/srv\x07");  // and after the reset reports set it again
  EXPECT_EQ(titles(l), (std::vector<std::string>{"/home/me", "vim", "/tmp", "/srv"}));
  EXPECT_FALSE(l.h().title_from_program);
}

// Only a payload of exactly one question mark is a read; two of them are a write. Written data is
// expected just as it was sent, still in base64, so aGVsbG8= does not arrive as hello.
TEST(LiveEventsTest, ClipboardReadsAndWrites) {
  using C = SurfaceMessage::Clipboard;
  struct Case {
    std::string input;
    Tag tag;
    C kind;
    std::string data;
  };
  for (const Case& c : std::vector<Case>{
           {"\x1b]52;c;?\x07", Tag::clipboard_read, C::standard, ""},
           {"\x1b]52;p;?\x07", Tag::clipboard_read, C::primary, ""},
           {"\x1b]52;s;?\x07", Tag::clipboard_read, C::selection, ""},
           {"\x1b]52;c;??\x07", Tag::clipboard_write, C::standard, "??"},
           {"\x1b]52;p;aGVsbG8=\x07", Tag::clipboard_write, C::primary, "aGVsbG8="},
           {"\x1b]52;c;" + std::string(255, 'A') + "\x07", Tag::clipboard_write, C::standard,
            std::string(255, 'A')},
           {"\x1b]52;c;" + std::string(256, 'A') + "\x07", Tag::clipboard_write, C::standard,
            std::string(256, 'A')},
       }) {
    // A fresh fixture for each case makes the single post, at index 0, the result of this input
    // alone.
    Live l;
    l.feed(c.input);
    ASSERT_EQ(l.host.posts.size(), 1u) << c.input;
    const SurfaceMessage& m = l.host.posts[0];
    EXPECT_EQ(m.tag, c.tag);
    EXPECT_EQ(m.clipboard, c.kind);
    if (c.tag == Tag::clipboard_write) {
      EXPECT_EQ(dataText(m), c.data);
      // 255 bytes still fit the small form and 256 need the allocated one; the two long cases sit
      // on either side of that edge.
      EXPECT_EQ(m.data.form(), c.data.size() > 255 ? datastruct::MessageData<>::Form::alloc
                                                   : datastruct::MessageData<>::Form::small);
    }
  }
}

TEST(LiveEventsTest, NotificationsAreCutAtCharacterBoundaries) {
  Live l;
  // 62 ASCII bytes and a two-byte character: the character would end at byte 64.
  const std::string title = std::string(62, 'a') + "\xc3\xa9" + "tail";
  // The three-byte character would take bytes 255 to 257. The expected body stops at 254, so none
  // of its bytes may be left behind as a broken sequence.
  const std::string body = std::string(254, 'b') + "\xe2\x82\xac";
  l.feed("\x1b]777;notify;" + title + ";" + body + "\x07");
  // This form carries a body and no title, and its 100 bytes are short enough to arrive uncut.
  l.feed("\x1b]9;" + std::string(100, 'x') + "\x07");
  const auto n = l.host.postsOf(Tag::desktop_notification);
  ASSERT_EQ(n.size(), 2u);
  // Read as a C string, so the check also relies on a zero byte right after the 62 kept bytes.
  EXPECT_EQ(std::string(n[0].notification_title.data()), std::string(62, 'a'));
  EXPECT_EQ(std::string(n[0].textView()), std::string(254, 'b'));
  EXPECT_EQ(std::string(n[1].textView()), std::string(100, 'x'));
}

TEST(LiveEventsTest, ProgressReportsArePostedAsParsed) {
  Live l;
  // After the 9, the 4 selects a progress report, the 1 is the state expected as set, and 42 is
  // the progress value.
  l.feed("\x1b]9;4;1;42\x07");
  const auto p = l.host.postsOf(Tag::progress_report);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].progress.state, vt::OscCommand::ProgressState::set);
  EXPECT_EQ(p[0].progress.progress, std::optional<uint8_t>(42));
}

// ---- OSC 7 ----

const char* g_hostname = "buildbox";
// Stands in for gethostname, returning 0 for success. It reads the name from a global because a
// plain function pointer cannot carry the case's value; strncpy fills the rest of the buffer with
// zeros, which ends a shorter name.
int fakeHostname(char* name, size_t len) {
  std::strncpy(name, g_hostname, len);
  return 0;
}
// Fails as the system call does, with -1 and errno set; EPERM is what the handler's warning later
// names as error.PermissionDenied.
int failingHostname(char*, size_t) {
  errno = EPERM;
  return -1;
}

// An empty pwd selects the rejected branch of the test, and only that branch reads log.
struct PwdCase {
  const char* hostname;
  std::string url;
  std::string pwd;  // stored; empty: rejected
  std::string log;  // the one warning, if rejected
};

TEST(LiveEventsTest, WorkingDirectoryReports) {
  const std::string w = "warning(io_handler): ";
  // For file URLs the user, port, query and fragment are dropped and escapes are decoded, in the
  // host too: loc%61lhost matches localhost. The kitty-shell-cwd path is kept raw, so %20 and #x
  // stay. In a MAC address used as host, a last group such as 12 belongs to the host and is not a
  // port. An empty host passes only when the machine's name is empty as well. Control characters
  // are looked for after decoding, which is how %0a is caught.
  for (const PwdCase& c : std::vector<PwdCase>{
           {"buildbox", "file://localhost/tmp/a%20b", "/tmp/a b", ""},
           {"buildbox", "file://buildbox/home/me?q=1#frag", "/home/me", ""},
           {"buildbox", "file://user@buildbox:22/srv", "/srv", ""},
           {"buildbox", "kitty-shell-cwd://localhost/tmp/a%20b#x", "/tmp/a%20b#x", ""},
           {"12:34:56:78:90:ab", "file://12:34:56:78:90:ab/tmp", "/tmp", ""},
           {"12:34:56:78:90:12", "file://12:34:56:78:90:12/tmp", "/tmp", ""},
           {"", "file:///tmp", "/tmp", ""},
           {"buildbox", "file:///tmp", "", w + "OSC 7 host () must be local"},
           {"buildbox", "file:/tmp", "",
            w + "OSC 7 uri must contain a hostname: error.UriMissingHost"},
           {"buildbox", "file://otherhost/tmp", "", w + "OSC 7 host (otherhost) must be local"},
           {"buildbox", "FILE://localhost/tmp", "",
            w + "OSC 7 scheme must be file or kitty-shell-cwd, got: FILE"},
           {"buildbox", "http://localhost/tmp", "",
            w + "OSC 7 scheme must be file or kitty-shell-cwd, got: http"},
           {"buildbox", "file://12:34:56:78:90:zz/tmp", "",
            w + "invalid url in OSC 7: error.InvalidMacAddress"},
           {"buildbox", "file", "", w + "invalid url in OSC 7: error.InvalidFormat"},
           {"buildbox", "fi le://localhost/", "",
            w + "invalid url in OSC 7: error.UnexpectedCharacter"},
           {"buildbox", "file://loc%61lhost/tmp", "/tmp", ""},
           {"buildbox", "file://localhost/tmp/%0a/x", "",
            w + "OSC 7 path contains control characters, ignoring: /tmp/\\x0a/x"},
           {"buildbox", "file://localhost/tmp/%00", "",
            w + "OSC 7 path contains control characters, ignoring: /tmp/\\x00"},
           {"buildbox", "kitty-shell-cwd://localhostrelative", "",
            w + "OSC 7 host (localhostrelative) must be local"},
           {"buildbox", "file://localhost", "", w + "OSC 7 path must be absolute, ignoring: "},
       }) {
    // Captures anew for each case and before the handler exists, so the exact comparison below
    // sees this case's lines and no others.
    nuvix::testing::LogCapture logs;
    vt::RemoteLog::resetForTesting();
    Live l;
    // Must be set before the feed, as the fake reads it when it is called.
    g_hostname = c.hostname;
    l.h().hostname = &fakeHostname;
    l.feed("\x1b]7;" + c.url + "\x1b\\");
    EXPECT_EQ(std::string(l.term.pwd().view()), c.pwd) << c.url;
    const auto changes = l.host.postsOf(Tag::pwd_change);
    if (c.pwd.empty()) {
      EXPECT_TRUE(changes.empty()) << c.url;
      // A rejected report must post nothing at all, which covers the title as well as the
      // directory change.
      EXPECT_TRUE(l.host.posts.empty()) << c.url;
      EXPECT_EQ(logs.stderrLines(), (std::vector<std::string>{c.log})) << c.url;
    } else {
      ASSERT_EQ(changes.size(), 1u) << c.url;
      EXPECT_EQ(dataText(changes[0]), c.pwd);
      // No program has set a title in this fresh fixture, so an accepted directory is posted as
      // the title too.
      EXPECT_EQ(titles(l), (std::vector<std::string>{c.pwd})) << c.url;
      EXPECT_TRUE(logs.stderrLines().empty()) << c.url << logs.stderrText();
    }
  }
}

// When the lookup fails, the host box cannot be confirmed as local, so the report is refused and
// the stored directory stays empty.
TEST(LiveEventsTest, AFailedHostNameLookupRejectsTheReport) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Live l;
  l.h().hostname = &failingHostname;
  l.feed("\x1b]7;file://box/tmp\x07");
  EXPECT_TRUE(l.term.pwd().view().empty());
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(io_handler): failed to get hostname for OSC 7 validation: error.PermissionDenied"));
}

TEST(LiveEventsTest, AnEmptyReportForgetsTheDirectory) {
  Live l;
  l.feed("\x1b]7;file://localhost/tmp\x07");
  // Drops the posts of the first report, so that indexes 0 and 1 below belong to the empty one.
  l.host.posts.clear();
  l.feed("\x1b]7;\x07");
  EXPECT_TRUE(l.term.pwd().view().empty());
  ASSERT_EQ(l.host.posts.size(), 2u);
  // The order matters here: the title is emptied first, then the directory change is posted with
  // no data.
  EXPECT_EQ(l.host.posts[0].tag, Tag::set_title);
  EXPECT_EQ(l.host.posts[0].textView(), "");
  EXPECT_EQ(l.host.posts[1].tag, Tag::pwd_change);
  EXPECT_TRUE(l.host.posts[1].data.slice().empty());
}

TEST(LiveEventsTest, ALongDirectoryIsStoredButNotMadeTheTitle) {
  Live l;
  // 301 bytes with the slash, which is past the 255 a title may have. The directory is still
  // stored and posted in full, and no shortened title is posted in its place.
  const std::string path = std::string("/").append(300, 'd');
  l.feed(std::string("\x1b]7;file://localhost").append(path).append("\x07"));
  EXPECT_EQ(std::string(l.term.pwd().view()), path);
  const auto changes = l.host.postsOf(Tag::pwd_change);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(dataText(changes[0]), path);
  EXPECT_TRUE(titles(l).empty());
}

}  // namespace
}  // namespace nuvix::terminal::handlers
