// Which keys the C reader serves: every key but the never-served ones, once the
// optional ones hold a value.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config/keys.h"
#include "nuvix.h"

namespace nuvix::config {
namespace {

constexpr std::string_view kNeverServed[] = {
    "font-family",
    "font-family-bold",
    "font-family-italic",
    "font-family-bold-italic",
    "font-style",
    "font-style-bold",
    "font-style-italic",
    "font-style-bold-italic",
    "font-feature",
    "font-variation",
    "font-variation-bold",
    "font-variation-italic",
    "font-variation-bold-italic",
    "font-codepoint-map",
    "clipboard-codepoint-map",
    "adjust-cell-width",
    "adjust-cell-height",
    "adjust-font-baseline",
    "adjust-underline-position",
    "adjust-underline-thickness",
    "adjust-strikethrough-position",
    "adjust-strikethrough-thickness",
    "adjust-overline-position",
    "adjust-overline-thickness",
    "adjust-cursor-thickness",
    "adjust-cursor-height",
    "adjust-box-thickness",
    "adjust-icon-height",
    "theme",
    "background-image",
    "selection-foreground",
    "selection-background",
    "cursor-color",
    "cursor-text",
    "mouse-scroll-multiplier",
    "search-foreground",
    "search-background",
    "search-selected-foreground",
    "search-selected-background",
    "command",
    "initial-command",
    "env",
    "input",
    "scrollback-limit",
    "link",
    "working-directory",
    "keybind",
    "window-padding-x",
    "window-padding-y",
    "config-file",
    "gtk-quick-terminal-namespace",
    "command-palette-entry",
    "custom-shader",
    "bell-audio-path",
    "linux-cgroup-memory-limit",
    "linux-cgroup-processes-limit",
    "gtk-custom-css",
    "bold-color",
    "term",
    "enquiry-response",
};

// Works by elimination: the loaded text gives a value to keys that would otherwise be unset, so
// that afterwards a refusal from the reader can mean one thing, that the key is in the list above.
// A key added to kKeyNames has to be served after this text or be listed as never served, or its
// own check fails.
TEST(CAccess, ServesEveryKeyButTheNeverServedOnes) {
  const std::set<std::string_view> never(std::begin(kNeverServed), std::end(kNeverServed));
  // A set drops duplicates silently, so a name listed twice above would leave fewer than 60 and
  // stop the test here.
  ASSERT_EQ(never.size(), 60u);
  nuvix_config_t c = nuvix_config_new();
  ASSERT_NE(c, nullptr);
  // Values for the optional keys that are unset by default, and for never-served keys,
  // which stay unread even when set.
  const std::string text =
      "cursor-style-blink = true\n"
      "quit-after-last-window-closed-delay = 10s\n"
      "unfocused-split-fill = #010203\n"
      "split-divider-color = #010203\n"
      "window-titlebar-background = #010203\n"
      "window-titlebar-foreground = #010203\n"
      "macos-icon-nuvix-color = #010203\n"
      "macos-icon-screen-color = #010203\n"
      "window-position-x = 1\n"
      "window-position-y = 2\n"
      "macos-option-as-alt = left\n"
      "auto-update = check\n"
      "working-directory = /tmp\n"
      "selection-background = #ffffff\n"
      "bold-color = bright\n"
      "theme = Nowhere\n";
  nuvix_config_load_string(c, text.data(), text.size());
  nuvix_config_finalize(c);

  size_t served = 0;
  for (std::string_view key : kKeyNames) {
    // The reader receives an untyped pointer and the size it writes depends on the key, so one
    // buffer is made large and aligned enough for pointers, 64-bit values and the 768 bytes of the
    // palette.
    alignas(8) unsigned char out[1024];
    // Refilled on each pass, since bytes served for the previous key would otherwise remain and
    // look like a write for this one.
    std::memset(out, 0xA5, sizeof out);
    const bool got = nuvix_config_get(c, out, key.data(), key.size());
    EXPECT_EQ(got, !never.contains(key)) << key;
    if (!got) {
      // A refusal has to leave the caller's memory as it was, so that a host can preset a fallback
      // before it asks.
      EXPECT_EQ(out[0], 0xA5) << key << ": written although not served";
    }
    served += got ? 1 : 0;
  }
  // The loop takes its names from kKeyNames itself, so it cannot notice a served key that is
  // missing from that table; the fixed total does.
  EXPECT_EQ(served, 133u);
  nuvix_config_free(c);
}

}  // namespace
}  // namespace nuvix::config
