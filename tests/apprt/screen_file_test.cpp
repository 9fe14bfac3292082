// Screen, history and selection files: their folders, names, modes and contents, what is
// done with their paths, and which URLs the surface lets the host open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "apprt/clip_fixture.h"

namespace nuvix::apprt {
namespace {

namespace fs = std::filesystem;
using Location = surface::Surface::ScreenFileLocation;
using Action = input::Binding::Action::WriteScreenAction;
using Format = input::Binding::Action::WriteScreenFormat;

// The URLs of the open-URL actions, copied while the action runs.
std::vector<std::pair<uint32_t, std::string>>& openedUrls() {
  // A function-local static, because the callback that fills it captures nothing and so can reach
  // only state that belongs to no object.
  static std::vector<std::pair<uint32_t, std::string>> urls;
  return urls;
}

// Gives each test its own TMPDIR and wraps the host's action callback, so that open-URL actions
// are copied into openedUrls() and then passed on to the recorder. The tests find the written
// files through the clipboard, the opened URLs, the typed input or folders().
class ScreenFileTest : public testing::ClipSurfaceTest {
 protected:
  // The environment and the callback are replaced before the base class sets up, so whatever that
  // creates starts with both in place.
  void SetUp() override {
    // The test fonts' folder is made once per process: not in this test's folder.
    testing::useHermeticFonts();
    char pattern[] = "/tmp/nuvix-screen-files-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp_ = pattern;
    // The old value is copied because setenv may invalidate the pointer getenv returned. An unset
    // variable stays nullopt, which TearDown() tells apart from one set to an empty string.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.c_str(), 1);
    openedUrls().clear();
    recorder_action_ = host_.runtime.action_cb;
    // It has to convert to a plain C function pointer, so it captures nothing and finds the
    // recorder through a static member. The URL is copied by its length and before the recorder
    // answers, so it is kept even when the host then reports the action as unhandled.
    host_.runtime.action_cb = [](nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
      if (action.tag == NUVIX_ACTION_OPEN_URL)
        openedUrls().emplace_back(
            action.action.open_url.kind,
            std::string(action.action.open_url.url, action.action.open_url.len));
      return recorder_action_(app, target, action);
    };
    ClipSurfaceTest::SetUp();
  }
  // The base class goes first, while TMPDIR still names this test's folder. The folder itself is
  // removed last, with whatever is left in it.
  void TearDown() override {
    ClipSurfaceTest::TearDown();
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(tmp_);
  }

  // The screen-file folders in the temporary folder: 22-character names.
  std::vector<fs::path> folders() const {
    std::vector<fs::path> out;
    // The length of the name is the only test; entries with shorter or longer names are passed
    // over.
    for (const auto& e : fs::directory_iterator(tmp_))
      if (e.path().filename().string().size() == 22) out.push_back(e.path());
    return out;
  }
  static std::string contents(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, just like an empty file, so callers
    // compare with text that is not empty.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The path the copy action put on the standard clipboard.
  std::string copiedPath() {
    // Exactly one write must have been recorded since the host's list was last cleared. The
    // expectation does not stop the function, hence the separate check before the first element is
    // read.
    EXPECT_EQ(host_.clipboard_writes.size(), 1u);
    if (host_.clipboard_writes.empty()) return "";
    EXPECT_EQ(host_.clipboard_writes[0].clipboard, NUVIX_CLIPBOARD_STANDARD);
    EXPECT_EQ(host_.clipboard_writes[0].mime, "text/plain");
    EXPECT_FALSE(host_.clipboard_writes[0].confirm);
    return host_.clipboard_writes[0].data;
  }

  static inline nuvix_runtime_action_cb recorder_action_ = nullptr;
  std::string tmp_;
  std::optional<std::string> old_tmpdir_;
};

// More lines are fed than the grid has rows, so the expected text covers rows that have scrolled
// away as well as visible ones.
TEST_F(ScreenFileTest, TheScreenFileHoldsHistoryAndActiveAreaInAPrivateFolder) {
  const nuvix_surface_size_s size = nuvix_surface_size(surface_);
  std::string expected;
  for (uint32_t i = 0; i < size.rows + 5u; ++i) {
    const std::string line = "row " + std::to_string(i);
    feed(line + "\r\n");
    expected += line + "\n";
  }
  // One long line wraps softly and comes back joined; spaces inside it are kept.
  const std::string long_line = std::string(size.columns, 'w') + "  tail";
  feed(long_line);
  // No newline follows: the last line was never ended, and the file must not end it either.
  expected += long_line;

  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::copy, Format::plain));
  const fs::path path = copiedPath();
  ASSERT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "screen.txt");
  const fs::path folder = path.parent_path();
  // Both sides are resolved, so a symbolic link on the way to the temporary folder does not make
  // equal folders look different.
  EXPECT_EQ(fs::canonical(folder.parent_path()), fs::canonical(tmp_));
  EXPECT_EQ(folder.filename().string().size(), 22u);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may enter the folder, and below only the
  // owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(contents(path), expected);

  // The folders are the surface's: they go when it goes.
  EXPECT_EQ(core().screenFileFolders(), 1u);
  nuvix_surface_free(surface_);
  surface_ = nullptr;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(folders().empty());
}

// Each of these calls reports success although there is nothing to write, so success alone does
// not mean that a file exists or that a path was copied.
TEST_F(ScreenFileTest, NothingToSaveSucceedsAndLeavesNoFolder) {
  // No history yet, and no selection.
  EXPECT_TRUE(core().writeScreenFile(uint8_t(Location::history), Action::copy, Format::plain));
  EXPECT_TRUE(core().writeScreenFile(uint8_t(Location::selection), Action::copy, Format::vt));
  // The alternate screen has no history, however much the primary one has.
  const nuvix_surface_size_s size = nuvix_surface_size(surface_);
  // Twice as many lines as rows push text into the primary screen's history before the switch to
  // the alternate screen.
  for (uint32_t i = 0; i < size.rows * 2u; ++i)
    feed("x\r\n");
  feed("\x1b[?1049h");
  EXPECT_TRUE(core().writeScreenFile(uint8_t(Location::history), Action::copy, Format::html));
  EXPECT_TRUE(host_.clipboard_writes.empty());
  EXPECT_TRUE(folders().empty());
  EXPECT_EQ(core().screenFileFolders(), 0u);
}

TEST_F(ScreenFileTest, TheHistoryFileStopsAboveTheActiveArea) {
  const nuvix_surface_size_s size = nuvix_surface_size(surface_);
  // Every line ends with a newline, so the cursor's empty row counts too. With 24 rows, 26 lines
  // and that row make 27, and the first three, h0 to h2, lie above the active area.
  for (uint32_t i = 0; i < size.rows + 2u; ++i)
    feed("h" + std::to_string(i) + "\r\n");
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::history), Action::copy, Format::plain));
  const fs::path path = copiedPath();
  EXPECT_EQ(path.filename(), "history.txt");
  EXPECT_EQ(contents(path), "h0\nh1\nh2");
}

TEST_F(ScreenFileTest, ASelectionMadeBackwardsIsWrittenInReadingOrder) {
  feed("first\r\nsecond");
  {
    std::lock_guard lock(core().lock());
    // The selection starts on the last letter of "second" and ends on the first letter of "first".
    // It is set with the surface's lock held.
    ASSERT_TRUE(core().setSelection(selectionOf(5, 1, 0, 0)));
  }
  // copiedPath() expects a single write, so anything recorded up to here is dropped.
  host_.clipboard_writes.clear();
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::selection), Action::copy, Format::plain));
  const fs::path path = copiedPath();
  EXPECT_EQ(path.filename(), "selection.txt");
  EXPECT_EQ(contents(path), "first\nsecond");
}

TEST_F(ScreenFileTest, OpeningAsksTheHostAndAFailedOpenLeavesNothing) {
  feed("\x1b[1mbold\x1b[0m");
  select(0, 0, 3, 0);
  const size_t mark = logMark();
  // The host has not been told to handle the action, so the call fails after the URL was sent, and
  // the folder made for the file is removed again.
  auto r = core().writeScreenFile(uint8_t(Location::selection), Action::open, Format::html);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), surface::Error::Unimplemented);
  EXPECT_TRUE(
      loggedSince(mark, "apprt did not handle open URL action, falling back to default opener"));
  ASSERT_EQ(openedUrls().size(), 1u);
  EXPECT_EQ(openedUrls()[0].first, uint32_t{NUVIX_OPEN_URL_KIND_HTML});
  EXPECT_EQ(fs::path(openedUrls()[0].second).filename(), "selection.html");
  EXPECT_TRUE(folders().empty());

  // From here the host accepts the action, so the files stay and can be read through the URLs it
  // was given.
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::selection), Action::open, Format::html));
  ASSERT_EQ(openedUrls().size(), 2u);
  const std::string html = contents(openedUrls()[1].second);
  EXPECT_NE(html.find("bold"), std::string::npos) << html;
  EXPECT_NE(html.find('<'), std::string::npos) << html;
  // The vt format is announced as text and keeps the .txt name; only the html format gets the HTML
  // kind and extension.
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::open, Format::vt));
  EXPECT_EQ(openedUrls()[2].first, uint32_t{NUVIX_OPEN_URL_KIND_TEXT});
  EXPECT_EQ(fs::path(openedUrls()[2].second).filename(), "screen.txt");
}

TEST_F(ScreenFileTest, AScreenInReverseVideoIsExportedInReverseVideo) {
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  feed("plain");
  // The first export is made in normal video and must lack the sequence, otherwise finding it in
  // the second would prove nothing.
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::open, Format::vt));
  feed("\x1b[?5h");
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::open, Format::vt));
  ASSERT_EQ(openedUrls().size(), 2u);
  EXPECT_EQ(contents(openedUrls()[0].second).find("\x1b[?5h"), std::string::npos);
  EXPECT_NE(contents(openedUrls()[1].second).find("\x1b[?5h"), std::string::npos);
}

TEST_F(ScreenFileTest, PastingTypesThePathWithoutANewline) {
  feed("text");
  ASSERT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::paste, Format::plain));
  const std::string typed = receivedUpToMarker();
  EXPECT_GT(typed.size(), 38u);  // longer than a write carries inline
  EXPECT_EQ(fs::path(typed).filename(), "screen.txt");
  EXPECT_TRUE(fs::exists(typed));
  EXPECT_EQ(contents(typed), "text");

  ASSERT_TRUE(nuvix_surface_binding_action(surface_, "toggle_readonly", 15));
  // While the surface is read-only the call still succeeds, but no path is typed: the input read
  // below is empty up to its marker.
  EXPECT_TRUE(core().writeScreenFile(uint8_t(Location::screen), Action::paste, Format::plain));
  ASSERT_TRUE(nuvix_surface_binding_action(surface_, "toggle_readonly", 15));
  EXPECT_EQ(receivedUpToMarker(), "");
}

TEST_F(ScreenFileTest, OnlyAllowedUrlsReachTheHost) {
  // The host accepts every open-URL action here, so a refusal in the table comes from the surface
  // and not from the host.
  host_.handled.insert(NUVIX_ACTION_OPEN_URL);
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"file:///home/user/notes.txt", true},
      {"file://localhost/etc/motd", true},
      {"/etc/hosts", true},  // a file of this machine
      {"/no/such/file/here.txt", false},
      {"file://otherhost/etc/passwd", false},  // not this machine
      {"notes.txt", false},                    // would depend on a working directory
      {"../etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ssh://host", false},
      {"smb://server/share", false},
      {"http:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared for each case, so that the count below belongs to this URL alone.
    openedUrls().clear();
    const auto r = core().openUrl(NUVIX_OPEN_URL_KIND_UNKNOWN, c.url);
    EXPECT_EQ(r.ok(), c.opened);
    // The error is looked at only for refused URLs. The count that follows also shows that a
    // refused URL never got as far as the host.
    if (!c.opened) {
      EXPECT_EQ(r.error(), surface::Error::Unsupported);
    }
    EXPECT_EQ(openedUrls().size(), c.opened ? 1u : 0u);
  }
}

}  // namespace
}  // namespace nuvix::apprt
