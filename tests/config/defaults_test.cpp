/*
 * Pins the default configuration from two sides: as fields of a Config built by makeDefault, and
 * as values a host reads through the C interface. The field tests share a fixture that builds a
 * record per test and releases it afterwards, while the C tests create and free their own handles.
 * Together they tie the key table, the name lookup and the parser to one another. Expected counts
 * and colours are literals, so changing a default means changing the number here too. The last
 * test repeats the construction with growing allocation budgets to see that a failed build
 * releases what it had taken.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "config/config.h"
#include "nuvix.h"
#include "support/failing_allocator.h"

namespace nuvix::config {
namespace {

using input::Binding;
using input::key::Key;
namespace mods = input::mods;

// Gives a test its own default record. The Config is copied out of the result and released once,
// in TearDown; a test that also called deinit on cfg would release it twice.
struct DefaultConfig : ::testing::Test {
  void SetUp() override {
    auto r = Config::makeDefault(Allocator::heap());
    ASSERT_TRUE(r.ok());
    cfg = *r;
  }
  void TearDown() override { cfg.deinit(); }
  Config cfg;
};

// Every key name is a key the dispatch accepts (an empty value resets it), and names
// are distinct; a name that is no key is an unknown field.
TEST_F(DefaultConfig, EveryKeyIsAcceptedByName) {
  std::set<std::string_view> unique;
  for (std::string_view key : kKeyNames) {
    // insert reports false for a name already present, so a duplicate in the table fails with that
    // name.
    EXPECT_TRUE(unique.insert(key).second) << key;
    EXPECT_TRUE(parseIntoField(cfg, key, "").ok()) << key;
    auto id = keyId(key);
    ASSERT_TRUE(id.has_value()) << key;
    // A key's id doubles as its index in kKeyNames, so the order of the ids and the order of the
    // names have to stay in step.
    EXPECT_EQ(kKeyNames[static_cast<size_t>(*id)], key);
  }
  EXPECT_EQ(parseIntoField(cfg, "no-such-key", "1").error(), Error::InvalidField);
  // Lookup is case-sensitive.
  EXPECT_EQ(parseIntoField(cfg, "Font-Size", "1").error(), Error::InvalidField);
}

// The value the C reader serves for a key, as bytes; empty when it serves none.
std::string served(nuvix_config_t c, std::string_view key) {
  // Zeroed first, because a fixed number of bytes is returned whatever the value's size: a 4-byte
  // float is followed by twelve zero bytes, which then compare equal between two records.
  alignas(8) unsigned char out[1024] = {};
  if (!nuvix_config_get(c, out, key.data(), key.size())) return {};
  // The largest C form is the palette; strings are compared by their text.
  const size_t size = key == "palette" ? 768 : 16;
  // For a string key these bytes are the pointer, not the characters. Two results therefore match
  // if both are null or both point at the same static text. A key refused in both records gives
  // two empty results.
  return std::string(reinterpret_cast<const char*>(out), size);
}

// An empty value puts every key back to its default: after setting keys to other
// values and resetting them, every served value equals a fresh record's.
TEST(DefaultValues, AnEmptyValueRestoresEveryDefault) {
  nuvix_config_t fresh = nuvix_config_new();
  nuvix_config_t changed = nuvix_config_new();
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(changed, nullptr);
  // Covers different kinds of value: numbers, colours, an enumeration, flags, a duration, a string
  // and an optional. Without this step the comparison below would only compare defaults with
  // defaults.
  const std::string set =
      "font-size = 20\nbackground = #010203\npalette = 1=#ffffff\ncursor-style = bar\n"
      "freetype-load-flags = no-hinting\nundo-timeout = 9s\ntitle = x\n"
      "window-position-x = 4\nbell-features = system\nbackground-blur = 7\n"
      "quick-terminal-size = 30%\nimage-storage-limit = 5\nfaint-opacity = 0.1\n";
  nuvix_config_load_string(changed, set.data(), set.size());
  std::string reset;
  // Builds one line per key, such as "font-size =", and so resets the whole table in a single
  // load.
  for (std::string_view key : kKeyNames) {
    reset += key;
    reset += " =\n";
  }
  nuvix_config_load_string(changed, reset.data(), reset.size());
  // Diagnostics of an earlier load are kept, so zero here vouches for both texts: the values set
  // first were accepted too.
  EXPECT_EQ(nuvix_config_diagnostics_count(changed), 0u);
  for (std::string_view key : kKeyNames) {
    // Enumeration names are static texts and unset strings null: equal bytes.
    EXPECT_EQ(served(fresh, key), served(changed, key)) << key;
  }
  nuvix_config_free(fresh);
  nuvix_config_free(changed);
}

// A few defaults as a host reads them.
TEST(DefaultValues, AsTheHostReadsThem) {
  nuvix_config_t c = nuvix_config_new();
  ASSERT_NE(c, nullptr);
  // The variable's type has to fit the key, since the reader sees just a pointer: float for
  // font-size, a 32-bit integer for flag sets, a character pointer for enumeration names and a
  // 64-bit count of milliseconds for durations. The length passed is that of the key, without its
  // terminator.
  float size = 0;
  ASSERT_TRUE(nuvix_config_get(c, &size, "font-size", 9));
  EXPECT_EQ(size, 12.0f);
  nuvix_config_color_s bg{};
  ASSERT_TRUE(nuvix_config_get(c, &bg, "background", 10));
  EXPECT_EQ((std::array{bg.r, bg.g, bg.b}), (std::array<uint8_t, 3>{0x28, 0x2c, 0x34}));
  uint32_t flags = 0;
  ASSERT_TRUE(nuvix_config_get(c, &flags, "freetype-load-flags", 19));
  EXPECT_EQ(flags, 0b11001u);  // hinting, autohint, light
  ASSERT_TRUE(nuvix_config_get(c, &flags, "bell-features", 13));
  EXPECT_EQ(flags, 0b01100u);  // attention, title
  const char* name = nullptr;
  ASSERT_TRUE(nuvix_config_get(c, &name, "cursor-style", 12));
  EXPECT_STREQ(name, "block");
  ASSERT_TRUE(nuvix_config_get(c, &name, "osc-color-report-format", 23));
  EXPECT_STREQ(name, "16-bit");
  uint64_t ms = 0;
  ASSERT_TRUE(nuvix_config_get(c, &ms, "resize-overlay-duration", 23));
  EXPECT_EQ(ms, 750u);
  bool blink = true;
  // The key is optional and unset by default, so the result is false and blink says nothing about
  // the setting.
  EXPECT_FALSE(nuvix_config_get(c, &blink, "cursor-style-blink", 18));
  nuvix_config_free(c);
}

// The configuration keys checked here are among those the C reader refuses, so their defaults can
// be seen only on the fields. The members with a leading underscore hold loading state and start
// empty, since nothing has been loaded yet.
TEST_F(DefaultConfig, ScalarDefaults) {
  EXPECT_EQ(cfg.scrollback_limit, 10000000u);
  EXPECT_EQ(cfg.window_padding_x, (WindowPadding{2, 2}));
  EXPECT_EQ(cfg.mouse_scroll_multiplier, (MouseScrollMultiplier{1.0, 3.0}));
  EXPECT_EQ(cfg.search_background, TerminalColor::of(rgb(0xffe082)));
  EXPECT_EQ(cfg.term, "xterm-nuvix");
  EXPECT_EQ(cfg.gtk_quick_terminal_namespace, std::string_view("nuvix-quick-terminal"));
  EXPECT_EQ(cfg._conditional_state.theme, conditional::Theme::light);
  EXPECT_EQ(conditional::osName(cfg._conditional_state.os), "ios");
  EXPECT_TRUE(cfg._conditional_set.empty());
  EXPECT_TRUE(cfg._diagnostics.empty());
  EXPECT_TRUE(cfg._replay_steps.empty());
}

// Samples the edges of the three palette ranges: 0 to 15 listed one by one, 16 to 231 a 6x6x6
// colour cube, 232 to 255 a grey ramp. The ramp rises by 10 from 8, so the last entry is 8 + 23 *
// 10 = 238, or 0xee.
TEST_F(DefaultConfig, Palette) {
  EXPECT_EQ(cfg.palette[0], rgb(0x1d1f21));
  EXPECT_EQ(cfg.palette[15], rgb(0xeaeaea));
  EXPECT_EQ(cfg.palette[16], rgb(0x000000));
  EXPECT_EQ(cfg.palette[231], rgb(0xffffff));
  EXPECT_EQ(cfg.palette[232], rgb(0x080808));
  EXPECT_EQ(cfg.palette[255], rgb(0xeeeeee));
  // Cube index is 16 + 36 * red + 6 * green + blue, here 67. The levels run 0, 95, 135, 175, 215,
  // 255, so steps 1, 2 and 3 give 0x5f, 0x87 and 0xaf.
  EXPECT_EQ(cfg.palette[16 + 36 * 1 + 6 * 2 + 3], rgb(0x5f87af));
}

TEST_F(DefaultConfig, Bindings) {
  ASSERT_NE(cfg.keybind.set, nullptr);
  const Binding::Set& set = *cfg.keybind.set;
  // Counts triggers, not actions: one action may be bound to more than one trigger. Other tests on
  // keybinds build on this number.
  EXPECT_EQ(set.size(), 91u);
  EXPECT_TRUE(cfg.keybind.tables.empty());

  auto action = [](const char* text) { return *Binding::Action::parse(text); };
  auto leaf = [&set](Binding::Trigger t) { return set.get(t); };
  // The code point super+c (performable) and the physical copy key side by side.
  const auto* c = leaf(Binding::Trigger::unicode('c', mods::super));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->leaf.flags.performable);
  EXPECT_TRUE(c->leaf.flags.consumed);
  const auto* copy = leaf(Binding::Trigger::physical(Key::copy));
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->leaf.flags.performable);
  EXPECT_EQ(copy->leaf.action, action("copy_to_clipboard:mixed"));
  // A physical key and the character it produces are separate triggers, so super+1 is stored in
  // both forms.
  EXPECT_NE(leaf(Binding::Trigger::physical(Key::digit_1, mods::super)), nullptr);
  EXPECT_NE(leaf(Binding::Trigger::unicode('1', mods::super)), nullptr);
  const auto* text = leaf(Binding::Trigger::physical(Key::arrow_right, mods::super));
  ASSERT_NE(text, nullptr);
  // The parsed action keeps the escape as written: a backslash followed by x05, not the control
  // byte.
  EXPECT_EQ(text->leaf.action.str, "\\x05");

  // The reverse map names the trigger stored last for each action.
  const std::pair<const char*, Binding::Trigger> reverse[] = {
      {"copy_to_clipboard:mixed", Binding::Trigger::physical(Key::copy)},
      {"paste_from_clipboard", Binding::Trigger::unicode('v', mods::super)},
      {"goto_tab:1", Binding::Trigger::unicode('1', mods::super)},
      {"increase_font_size:1", Binding::Trigger::unicode('+', mods::super)},
      {"toggle_fullscreen", Binding::Trigger::unicode('f', mods::super | mods::ctrl)},
      {"jump_to_prompt:-1", Binding::Trigger::physical(Key::arrow_up, mods::super)},
      {"previous_tab", Binding::Trigger::physical(Key::bracket_left, mods::super | mods::shift)},
  };
  for (const auto& [text_action, want] : reverse) {
    EXPECT_EQ(set.getTrigger(action(text_action)), want) << text_action;
  }
  EXPECT_FALSE(set.getTrigger(action("undo")).has_value());  // performable only
}

TEST_F(DefaultConfig, CommandPaletteAndLink) {
  const auto& entries = cfg.command_palette_entry.list;
  ASSERT_EQ(entries.size(), 87u);
  EXPECT_EQ(entries[0].title, "Change Tab Title...");
  EXPECT_EQ(entries[0].description, "Prompt for a new title for the current tab.");
  EXPECT_EQ(entries[10].title, "Copy Screen as ANSI Sequences to Temporary File and Copy Path");
  EXPECT_EQ(entries[10].action, *Binding::Action::parse("write_screen_file:copy,vt"));
  EXPECT_EQ(entries[45].title, "Nuvix");
  EXPECT_EQ(entries[45].action.tag, Binding::Action::Tag::text);
  EXPECT_EQ(entries[45].description, "Put a little Nuvix in your terminal.");
  EXPECT_EQ(entries[86].title, "Undo");
  for (const auto& e : entries) {
    EXPECT_FALSE(e.description.empty()) << e.title;
    EXPECT_TRUE(e.description.ends_with(".")) << e.title;
  }
  // Sorted by title without regard to case, apart from the product entry, which keeps the
  // place its original name had.
  for (size_t i = 1; i < entries.size(); ++i) {
    // Entry 45 is out of order, and it takes part in two comparisons: with 44 when i is 45, and
    // with 46 when i is 46. Both are skipped.
    if (i == 45 || i == 46) continue;
    auto lower = [](std::string_view s) {
      std::string o(s);
      for (auto& ch : o)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return o;
    };
    // Strictly less, so two titles that differ in case alone would fail as well.
    EXPECT_LT(lower(entries[i - 1].title), lower(entries[i].title)) << entries[i].title;
  }
  // The text table behind them: every action text is a valid binding action.
  ASSERT_EQ(defaultCommands().size(), 87u);
  for (size_t i = 0; i < 87; ++i) {
    auto a = Binding::Action::parse(defaultCommands()[i].action);
    ASSERT_TRUE(a.ok()) << defaultCommands()[i].action;
    EXPECT_EQ(*a, entries[i].action);
  }
  ASSERT_EQ(cfg.link.list.size(), 1u);
  // The length stands in for the whole pattern, so an edit to the default link expression has to
  // be followed by a new number here.
  EXPECT_EQ(cfg.link.list[0].regex.size(), 442u);
  EXPECT_EQ(cfg.link.list[0].highlight, Link::Highlight::hover_mods);
  EXPECT_EQ(cfg.link.list[0].highlight_mods, mods::super);
}

TEST(DefaultConfigMemory, FailureAtAnyPointLeavesNothing) {
  // A first run with no budget given measures how much a complete build requests. It also shows
  // that a successful build followed by deinit leaves nothing, without which the checks below
  // would prove little.
  testing::FailingAllocator probe;
  {
    auto r = Config::makeDefault(probe.allocator());
    ASSERT_TRUE(r.ok());
    Config c = *r;
    c.deinit();
  }
  EXPECT_EQ(probe.live(), 0u);
  const size_t needed = probe.total();
  // Each budget below the measured need has to make the build fail. A success would mean that some
  // failed allocation had been swallowed and the defaults were incomplete.
  for (size_t budget = 0; budget < needed; ++budget) {
    testing::FailingAllocator failing(budget);
    auto r = Config::makeDefault(failing.allocator());
    EXPECT_FALSE(r.ok()) << budget;
    // error() is read only when there is one; the expectation above does not end the test by
    // itself.
    if (!r.ok()) {
      EXPECT_EQ(r.error(), Error::OutOfMemory);
    }
    EXPECT_EQ(failing.live(), 0u) << budget;
  }
}

}  // namespace
}  // namespace nuvix::config
