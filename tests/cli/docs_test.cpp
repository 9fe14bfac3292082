// The documentation that +show-config --docs writes: a text for each key (or for the key
// that covers it), naming every value the key takes and its default, and saying so where
// this platform ignores the key.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/formatter.h"

namespace nuvix::config::formatter {
namespace {

// The keys without a text of their own, and the key whose text covers each.
const std::map<std::string, std::string> kCoveredBy = {
    {"font-family-bold", "font-family"},
    {"font-family-italic", "font-family"},
    {"font-family-bold-italic", "font-family"},
    {"font-style-bold", "font-style"},
    {"font-style-italic", "font-style"},
    {"font-style-bold-italic", "font-style"},
    {"font-variation-bold", "font-variation"},
    {"font-variation-italic", "font-variation"},
    {"font-variation-bold-italic", "font-variation"},
    {"adjust-cell-height", "adjust-cell-width"},
    {"selection-background", "selection-foreground"},
    {"search-background", "search-foreground"},
    {"search-selected-background", "search-selected-foreground"},
    {"window-width", "window-height"},
    {"window-position-y", "window-position-x"},
    {"clipboard-write", "clipboard-read"},
};

// The keys that nothing on this platform acts on.
const std::set<std::string> kIgnoredHere = {
    "freetype-load-flags",
    "background-blur",
    "unfocused-split-opacity",
    "unfocused-split-fill",
    "split-divider-color",
    "split-preserve-zoom",
    "notify-on-command-finish",
    "notify-on-command-finish-action",
    "notify-on-command-finish-after",
    "maximize",
    "fullscreen",
    "class",
    "x11-instance-name",
    "window-vsync",
    "window-decoration",
    "window-title-font-family",
    "window-subtitle",
    "window-theme",
    "window-position-x",
    "window-position-y",
    "window-save-state",
    "window-step-resize",
    "window-new-tab-position",
    "window-show-tab-bar",
    "window-titlebar-background",
    "window-titlebar-foreground",
    "resize-overlay",
    "resize-overlay-position",
    "resize-overlay-duration",
    "focus-follows-mouse",
    "quit-after-last-window-closed",
    "quit-after-last-window-closed-delay",
    "initial-window",
    "undo-timeout",
    "quick-terminal-position",
    "quick-terminal-size",
    "gtk-quick-terminal-layer",
    "gtk-quick-terminal-namespace",
    "quick-terminal-screen",
    "quick-terminal-animation-duration",
    "quick-terminal-autohide",
    "quick-terminal-space-behavior",
    "quick-terminal-keyboard-interactivity",
    "command-palette-entry",
    "bell-features",
    "bell-audio-path",
    "bell-audio-volume",
    "app-notifications",
    "macos-non-native-fullscreen",
    "macos-window-buttons",
    "macos-titlebar-style",
    "macos-titlebar-proxy-icon",
    "macos-dock-drop-behavior",
    "macos-window-shadow",
    "macos-hidden",
    "macos-auto-secure-input",
    "macos-secure-input-indication",
    "macos-icon",
    "macos-custom-icon",
    "macos-icon-frame",
    "macos-icon-nuvix-color",
    "macos-icon-screen-color",
    "macos-shortcuts",
    "linux-cgroup",
    "linux-cgroup-memory-limit",
    "linux-cgroup-processes-limit",
    "linux-cgroup-hard-fail",
    "gtk-opengl-debug",
    "gtk-single-instance",
    "gtk-titlebar",
    "gtk-tabs-location",
    "gtk-titlebar-hide-when-maximized",
    "gtk-toolbar-style",
    "gtk-titlebar-style",
    "gtk-wide-tabs",
    "gtk-custom-css",
    "async-backend",
    "auto-update",
    "auto-update-channel",
};

// One configuration key as the tests see it. `values` stays empty for a key whose type is neither
// an enumeration nor a flag set, so the loops over it check nothing for such keys.
struct KeyInfo {
  std::string name;
  KeyId id;
  std::vector<std::string> values;  // the names of an enumeration or a flag set
  bool flags = false;
};

// Strips std::optional from a key's type. Without it an optional enumeration would match neither
// branch of info() and its value names would go unchecked.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// Builds the entry at compile time from the key's C++ type: the names come from the same EnumNames
// or FlagMembers tables that describe the type, so a value added there must also appear in the
// documentation.
template <class T>
KeyInfo info(std::string_view name, KeyId id) {
  using V = typename Unwrapped<T>::type;
  KeyInfo k{std::string(name), id, {}, false};
  if constexpr (ConfigEnum<V>) {
    for (std::string_view n : EnumNames<V>::names)
      k.values.emplace_back(n);
  } else if constexpr (ConfigFlags<V>) {
    // Flag sets are marked because their default is a list such as `keystroke,no-output`, which
    // the texts need not quote as one value.
    k.flags = true;
    for (const auto& m : FlagMembers<V>::members)
      k.values.emplace_back(m.name);
  }
  return k;
}

// Lists every key of NUVIX_CONFIG_KEYS in table order. The macro is expanded once per key, with
// `type` passed as a template argument, so a new key joins all the tests here without being listed
// by hand.
std::vector<KeyInfo> allKeys() {
  std::vector<KeyInfo> keys;
#define NUVIX_DOCS_TEST_KEY(field, name, type, def, traits) \
  keys.push_back(info<type>(name, KeyId::field));
  NUVIX_CONFIG_KEYS(NUVIX_DOCS_TEST_KEY)
#undef NUVIX_DOCS_TEST_KEY
  return keys;
}

// The value lines of the default record, by key.
std::map<std::string, std::vector<std::string>> defaultValues() {
  // The record is left unfinalised, and the formatter runs with docs and changes_only both off, so
  // the text holds value lines only.
  auto made = Config::makeDefault(Allocator::heap());
  EXPECT_TRUE(made);
  Config cfg = *made;
  std::string text;
  const FileFormatter formatter{Allocator::heap(), &cfg, false, false};
  EXPECT_TRUE(formatter.format(text));
  // The text is a separate string by now, so the record can be released before the lines are read.
  cfg.deinit();
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The first " = " ends the key, so later equals signs stay in the value: `palette = 0=#1d1f21`
    // gives `palette` and `0=#1d1f21`. An empty value, as in `font-family = `, gives an empty
    // string. A key that repeats collects one entry per line.
    const size_t eq = line.find(" = ");
    values[line.substr(0, eq)].push_back(line.substr(eq + 3));
  }
  return values;
}

// Guards the key table, the texts and kCoveredBy against drifting apart. A new key changes the
// total and needs either a text or an entry in kCoveredBy.
TEST(ConfigDocs, EveryKeyIsDocumented) {
  const auto keys = allKeys();
  ASSERT_EQ(keys.size(), 193u);
  size_t texts = 0;
  for (const auto& k : keys) {
    const bool covered = kCoveredBy.contains(k.name);
    // Checked both ways: a key outside the map must have a text, and a key inside it must have
    // none.
    EXPECT_EQ(keyDocs(k.id).has_value(), !covered) << k.name;
    if (!covered) ++texts;
  }
  // 193 keys less the 16 in kCoveredBy.
  EXPECT_EQ(texts, 177u);
}

TEST(ConfigDocs, TextsNameTheValuesAndTheDefault) {
  const auto keys = allKeys();
  // Turns the covering key's name from kCoveredBy back into an id. The at() below throws if the
  // map names a key that does not exist.
  std::map<std::string, KeyId> ids;
  for (const auto& k : keys)
    ids[k.name] = k.id;
  const auto defaults = defaultValues();
  for (const auto& k : keys) {
    const auto cover = kCoveredBy.find(k.name);
    // A covered key is checked against the text of its cover, so the text for `clipboard-read`
    // must also name the values and the default of `clipboard-write`.
    const auto text = keyDocs(cover == kCoveredBy.end() ? k.id : ids.at(cover->second));
    ASSERT_TRUE(text) << k.name;
    const std::string t(*text);
    for (const auto& v : k.values)
      EXPECT_NE(t.find("`" + v + "`"), std::string::npos) << k.name << " does not name " << v;
    // The default, unless it takes several lines (the palette, the bindings, ...).
    const auto d = defaults.find(k.name);
    // Also passes over keys that write no line at all by default, such as `link` and
    // `quick-terminal-size`.
    if (d == defaults.end() || d->second.size() != 1) continue;
    const std::string& value = d->second[0];
    // An empty default or a flag list has no single value to quote, so a phrase is enough. Leaving
    // out the first letter lets both "By default" and "by default" match.
    if (value.empty() || k.flags)
      EXPECT_NE(t.find("y default"), std::string::npos) << k.name << " does not give its default";
    else
      EXPECT_NE(t.find("`" + value + "`"), std::string::npos)
          << k.name << " does not give its default " << value;
  }
}

// Works in both directions: a key that starts to have an effect here must lose the phrase and its
// entry in kIgnoredHere together. Covered keys have no text and are skipped, so an entry such as
// `window-position-y` is not itself tested.
TEST(ConfigDocs, IgnoredKeysSaySo) {
  for (const auto& k : allKeys()) {
    const auto text = keyDocs(k.id);
    if (!text) continue;
    const bool says = text->find("Ignored here") != std::string_view::npos;
    EXPECT_EQ(says, kIgnoredHere.contains(k.name)) << k.name;
  }
}

TEST(ConfigDocs, Layout) {
  for (const auto& k : allKeys()) {
    const auto text = keyDocs(k.id);
    if (!text) continue;
    // One text alone ends in a line feed. The formatter turns that into a bare `# ` line before
    // the value, which the Layouts test of the formatter expects.
    EXPECT_EQ(text->ends_with("\n"), k.name == "clipboard-read") << k.name;
    std::istringstream in{std::string(*text)};
    // The limit counts bytes, so a character outside ASCII takes more than one of the 80.
    for (std::string line; std::getline(in, line);)
      EXPECT_LE(line.size(), 80u) << k.name << ": " << line;
  }
  EXPECT_TRUE(keyDocs(KeyId::background)->starts_with("Background color for the window.\n"));
  EXPECT_TRUE(
      keyDocs(KeyId::keybind)
          ->starts_with("Key bindings. The format is `trigger=action`. Duplicate triggers will\n"));
  EXPECT_TRUE(keyDocs(KeyId::link)->ends_with("\nTODO: This can't currently be set!"));
}

}  // namespace
}  // namespace nuvix::config::formatter
