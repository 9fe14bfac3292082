// The action callback's table, URL payload decoding and summaries, and the opening of
// links: only parsed URLs of allowed schemes are reported handled and opened.
#include <cstring>

#include "app/runtime/runtime_fixture.h"
#include "runtime/callbacks.h"
#include "runtime/diagnostics.h"

namespace velmoterm::runtime::testing {
namespace {

using CB = NuvixRuntimeCallbacks;
using DecodeError = CB::URLPayloadDecodeError;

nuvix_action_s actionOf(uint32_t tag) {
  nuvix_action_s a;
  std::memset(&a, 0, sizeof a);
  a.tag = tag;
  return a;
}

nuvix_action_s openUrl(const std::string& url, uint32_t kind = NUVIX_OPEN_URL_KIND_UNKNOWN) {
  nuvix_action_s a = actionOf(NUVIX_ACTION_OPEN_URL);
  a.action.open_url = {kind, url.data(), url.size()};
  return a;
}

const nuvix_target_s kAppTarget{NUVIX_TARGET_APP, {nullptr}};

TEST_F(RuntimeTest, TheActionTableHandlesOnlyOpenUrlAndLogsTheOthers) {
  start();
  struct Case {
    uint32_t tag;
    uint32_t value;
    const char* line;  // nullptr: nothing logged
  };
  const Case cases[] = {
      {NUVIX_ACTION_RENDER, 0, "nuvix action render request"},
      {NUVIX_ACTION_RENDERER_HEALTH, 0, "nuvix action renderer_health=healthy"},
      {NUVIX_ACTION_RENDERER_HEALTH, 1, "nuvix action renderer_health=unhealthy"},
      {NUVIX_ACTION_RENDERER_HEALTH, 7, "nuvix action renderer_health=unhealthy"},
      {NUVIX_ACTION_SHOW_ON_SCREEN_KEYBOARD, 0, "nuvix action show_on_screen_keyboard"},
      {NUVIX_ACTION_MOUSE_OVER_LINK, 0, nullptr},  // verbose logging off
      {NUVIX_ACTION_SET_TITLE, 0, nullptr},
      {NUVIX_ACTION_RING_BELL, 0, nullptr},
      {NUVIX_ACTION_QUIT, 0, nullptr},
  };
  for (const Case& c : cases) {
    log_.clear();
    nuvix_action_s a = actionOf(c.tag);
    a.action.renderer_health = c.value;
    EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, a)) << c.tag;
    const std::vector<std::string> lines = nuvixLines();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.tag;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.tag;
    }
  }
}

TEST_F(RuntimeTest, HoverLinesAreWrittenOnlyWithVerboseLogging) {
  start();
  setenv("VELMOTERM_VERBOSE_LOGGING", " Yes ", 1);
  struct Case {
    const char* url;
    size_t len;
    const char* line;
  };
  const Case cases[] = {
      {"x", 0, "nuvix action mouse_over_link empty payload"},
      {nullptr, 5, "nuvix action mouse_over_link cleared"},
      {" \n\t", 3, "nuvix action mouse_over_link empty URL"},
      {"https://example.org/a?b", 23,
       "nuvix action mouse_over_link scheme=https host=example.org has_query=true len=23"},
  };
  for (const Case& c : cases) {
    log_.clear();
    nuvix_action_s a = actionOf(NUVIX_ACTION_MOUSE_OVER_LINK);
    a.action.mouse_over_link = {c.url, c.len};
    EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, a));
    EXPECT_EQ(nuvixLines(), std::vector<std::string>{c.line});
  }
  unsetenv("VELMOTERM_VERBOSE_LOGGING");
}

TEST(UrlPayload, DecodesTrimsAndNamesEachFailure) {
  EXPECT_EQ(CB::decodeURLPayload(nullptr, 10).error(), DecodeError::missingPointer);
  EXPECT_EQ(CB::decodeURLPayload("abc", 0).error(), DecodeError::emptyPayload);
  EXPECT_EQ(CB::decodeURLPayload("abc", -1).error(), DecodeError::emptyPayload);
  EXPECT_EQ(CB::decodeURLPayload(" \t\n", 3).error(), DecodeError::emptyURL);
  // U+00A0 and U+2028 are white space too.
  EXPECT_EQ(CB::decodeURLPayload("\xC2\xA0\xE2\x80\xA8", 5).error(), DecodeError::emptyURL);
  EXPECT_EQ(*CB::decodeURLPayload("  https://a.b/ \n", 16), "https://a.b/");
  // Exactly the given bytes: no terminator is looked for.
  EXPECT_EQ(*CB::decodeURLPayload("http://xyz", 8), "http://x");
  EXPECT_EQ(*CB::decodeURLPayload("a\xFF"
                                  "b",
                                  3),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(UrlPayload, SummariesNameSchemeHostQueryAndLengthOnly) {
  struct Case {
    const char* url;
    const char* summary;
  };
  const Case cases[] = {
      {"https://user:secret@example.org:8443/path?token=abc#frag",
       "scheme=https host=example.org has_query=true len=56"},
      {"mailto:someone@example.org", "scheme=mailto host=none has_query=false len=26"},
      {"/just/a/path", "scheme=none host=none has_query=false len=12"},
      {"file:///tmp/x.html", "scheme=file host=none has_query=false len=18"},
      {"http://[::1]:80/", "scheme=http host=::1 has_query=false len=16"},
      {"https://exämple.org/", "scheme=https host=exämple.org has_query=false len=21"},
      {"has space", "len=9 parse=failed"},
      {"http://a/%zz", "len=12 parse=failed"},
      {"1http://a", "len=9 parse=failed"},
      {"http://a:port/", "len=14 parse=failed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CB::urlSummary(c.url), c.summary) << c.url;
}

TEST(UrlPayload, KindDescriptionsAndTheSchemeAllowList) {
  EXPECT_EQ(CB::openURLActionKindDescription(0), "unknown");
  EXPECT_EQ(CB::openURLActionKindDescription(1), "text");
  EXPECT_EQ(CB::openURLActionKindDescription(2), "html");
  EXPECT_EQ(CB::openURLActionKindDescription(9), "unknown");
  struct Case {
    const char* scheme;
    uint32_t kind;
    bool allowed;
  };
  const Case cases[] = {
      {"http", 0, true},      {"HTTPS", 0, true}, {"mailto", 0, true},      {"file", 0, false},
      {"file", 1, true},      {"file", 2, true},  {"javascript", 0, false}, {"ssh", 0, false},
      {"x-scheme", 1, false}, {"data", 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CB::isAllowedScheme(c.scheme, c.kind), c.allowed) << c.scheme;
}

TEST_F(RuntimeTest, AnAllowedUrlIsHandledAndOpenedLaterOnTheMainQueue) {
  start();
  const std::string url = " https://example.org/docs?q=1\n";
  EXPECT_TRUE(CB::action(runtime_->app(), kAppTarget, openUrl(url)));
  EXPECT_TRUE(
      logged("nuvix action open_url received kind=unknown "
             "scheme=https host=example.org has_query=true len=28"));
  EXPECT_TRUE(opener_.opened().empty());  // not inside the callback
  queue_.drain();
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{"https://example.org/docs?q=1"});
  EXPECT_TRUE(logged("nuvix action open_url dispatch scheme=https kind=unknown"));
  queue_.drain();  // the opener's answer
  EXPECT_TRUE(logged("nuvix action open_url succeeded scheme=https"));
  for (const std::string& l : nuvixLines())
    EXPECT_EQ(l.find("docs"), std::string::npos) << l;
}

TEST_F(RuntimeTest, UrlsThatDoNotParseOrAreNotAllowedAreNotHandled) {
  start();
  struct Case {
    std::string url;
    uint32_t kind;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"/bare/path", 0, "nuvix action open_url rejected invalid URL kind=unknown"},
      {"not a url", 0, "nuvix action open_url rejected invalid URL kind=unknown"},
      {"javascript:alert(1)", 0, "nuvix action open_url rejected scheme=javascript kind=unknown"},
      {"file:///etc/passwd", 0, "nuvix action open_url rejected scheme=file kind=unknown"},
      {"ssh://host/", 2, "nuvix action open_url rejected scheme=ssh kind=html"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, openUrl(c.url, c.kind))) << c.url;
    EXPECT_TRUE(logged(c.line)) << c.url;
  }
  queue_.drain();
  EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(RuntimeTest, FilesTheCoreWritesAreOpenedAsFileUrls) {
  start();
  EXPECT_TRUE(CB::action(runtime_->app(), kAppTarget, openUrl("file:///tmp/screen.txt", 1)));
  queue_.drain();
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{"file:///tmp/screen.txt"});
}

TEST_F(RuntimeTest, EmptyOpenUrlPayloadsAreNotHandled) {
  start();
  nuvix_action_s a = actionOf(NUVIX_ACTION_OPEN_URL);
  a.action.open_url = {1, nullptr, 10};
  EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, a));
  EXPECT_TRUE(logged("nuvix action open_url missing URL pointer kind=text"));
  a.action.open_url = {2, "x", 0};
  EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, a));
  EXPECT_TRUE(logged("nuvix action open_url missing URL bytes kind=html"));
  a.action.open_url = {0, " \t\n", 3};
  EXPECT_FALSE(CB::action(runtime_->app(), kAppTarget, a));
  EXPECT_TRUE(logged("nuvix action open_url resolved empty URL kind=unknown"));
}

TEST_F(RuntimeTest, WakeupsTickOnTheMainQueueAndNeverInline) {
  start();
  void* userdata = nuvix_app_userdata(runtime_->app());
  CB::wakeup(nullptr);  // ignored
  for (int i = 0; i < 3; ++i)
    CB::wakeup(userdata);
  EXPECT_EQ(runtime_->wakeupCount(), 0);
  queue_.drain();
  EXPECT_EQ(runtime_->wakeupCount(), 3);
  EXPECT_EQ(runtime_->tickCount(), 3);
}

TEST_F(RuntimeTest, AWakeupAfterTheRuntimeWentAwayFindsNothing) {
  start();
  void* userdata = nuvix_app_userdata(runtime_->app());
  CB::wakeup(userdata);
  runtime_.reset();
  EXPECT_EQ(queue_.drain(), 1u);  // the task ran and found no runtime
  CB::wakeup(userdata);           // its handle is gone too
  EXPECT_EQ(queue_.drain(), 0u);
}

}  // namespace
}  // namespace velmoterm::runtime::testing
