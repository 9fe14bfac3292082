#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/config.h"
#include "support/failing_allocator.h"

namespace nuvix::config {
namespace {

using input::Binding;
using input::key::Key;
namespace mods = input::mods;

struct DefaultConfig : ::testing::Test {
  void SetUp() override {
    auto r = Config::makeDefault(Allocator::heap());
    ASSERT_TRUE(r.ok());
    cfg = *r;
  }
  void TearDown() override { cfg.deinit(); }
  Config cfg;
};

TEST_F(DefaultConfig, KeyTableInDeclarationOrder) {
  EXPECT_EQ(kKeyCount, 193u);
  EXPECT_EQ(kKeyNames[0], "font-family");
  EXPECT_EQ(kKeyNames[10], "font-size");
  EXPECT_EQ(kKeyNames[92], "keybind");
  EXPECT_EQ(kKeyNames[147], "command-palette-entry");
  EXPECT_EQ(kKeyNames[192], "auto-update-channel");
  std::set<std::string_view> unique(std::begin(kKeyNames), std::end(kKeyNames));
  EXPECT_EQ(unique.size(), 193u);
}

TEST_F(DefaultConfig, ScalarDefaults) {
  EXPECT_EQ(cfg.font_size, 12.0f);
  EXPECT_EQ(cfg.background, rgb(0x282c34));
  EXPECT_EQ(cfg.foreground, rgb(0xffffff));
  EXPECT_EQ(cfg.scrollback_limit, 10000000u);
  EXPECT_EQ(flagBits(cfg.freetype_load_flags), 0x19u);
  EXPECT_EQ(flagBits(cfg.font_synthetic_style), 0x7u);
  EXPECT_EQ(flagBits(cfg.shell_integration_features), 0x25u);
  EXPECT_EQ(flagBits(cfg.bell_features), 0xCu);
  EXPECT_EQ(cfg.alpha_blending, AlphaBlending::linear_corrected);
  EXPECT_EQ(cfg.cursor_style, CursorStyle::block);
  EXPECT_EQ(cfg.window_theme, WindowTheme::auto_);
  EXPECT_EQ(cfg.osc_color_report_format, OscColorReportFormat::_16_bit);
  EXPECT_EQ(cfg.image_storage_limit, 320000000u);
  EXPECT_EQ(cfg.abnormal_command_exit_runtime, 250u);
  EXPECT_EQ(cfg.notify_on_command_finish_after, Duration::seconds(5));
  EXPECT_EQ(cfg.resize_overlay_duration, Duration::millis(750));
  EXPECT_EQ(cfg.window_padding_x, (WindowPadding{2, 2}));
  EXPECT_EQ(cfg.mouse_scroll_multiplier, (MouseScrollMultiplier{1.0, 3.0}));
  EXPECT_EQ(cfg.search_background, TerminalColor::of(rgb(0xffe082)));
  EXPECT_EQ(cfg.search_selected_background, TerminalColor::of(rgb(0xf2a57e)));
  EXPECT_EQ(cfg.term, "xterm-nuvix");
  EXPECT_EQ(cfg.enquiry_response, "");
  EXPECT_EQ(cfg.gtk_quick_terminal_namespace, std::string_view("nuvix-quick-terminal"));
  EXPECT_FALSE(cfg.title.has_value());
  EXPECT_FALSE(cfg.cursor_style_blink.has_value());
  EXPECT_FALSE(cfg.macos_option_as_alt.has_value());
  EXPECT_EQ(cfg.window_decoration, WindowDecoration::auto_);
  EXPECT_EQ(cfg.background_blur.tag, BackgroundBlur::Tag::false_);
  EXPECT_EQ(cfg._conditional_state.theme, conditional::Theme::light);
  EXPECT_EQ(conditional::osName(cfg._conditional_state.os), "ios");
  EXPECT_TRUE(cfg._conditional_set.empty());
  EXPECT_TRUE(cfg._diagnostics.empty());
  EXPECT_TRUE(cfg._replay_steps.empty());
}

TEST_F(DefaultConfig, Palette) {
  EXPECT_EQ(cfg.palette[0], rgb(0x1d1f21));
  EXPECT_EQ(cfg.palette[15], rgb(0xeaeaea));
  EXPECT_EQ(cfg.palette[16], rgb(0x000000));
  EXPECT_EQ(cfg.palette[231], rgb(0xffffff));
  EXPECT_EQ(cfg.palette[232], rgb(0x080808));
  EXPECT_EQ(cfg.palette[255], rgb(0xeeeeee));
  EXPECT_EQ(cfg.palette[16 + 36 * 1 + 6 * 2 + 3], rgb(0x5f87af));
}

TEST_F(DefaultConfig, Bindings) {
  ASSERT_NE(cfg.keybind.set, nullptr);
  const Binding::Set& set = *cfg.keybind.set;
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
  EXPECT_NE(leaf(Binding::Trigger::physical(Key::digit_1, mods::super)), nullptr);
  EXPECT_NE(leaf(Binding::Trigger::unicode('1', mods::super)), nullptr);
  const auto* text = leaf(Binding::Trigger::physical(Key::arrow_right, mods::super));
  ASSERT_NE(text, nullptr);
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
    if (i == 45 || i == 46) continue;
    auto lower = [](std::string_view s) {
      std::string o(s);
      for (auto& ch : o)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return o;
    };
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
  EXPECT_EQ(cfg.link.list[0].regex.size(), 442u);
  EXPECT_EQ(cfg.link.list[0].highlight, Link::Highlight::hover_mods);
  EXPECT_EQ(cfg.link.list[0].highlight_mods, mods::super);
}

TEST(DefaultConfigMemory, FailureAtAnyPointLeavesNothing) {
  testing::FailingAllocator probe;
  {
    auto r = Config::makeDefault(probe.allocator());
    ASSERT_TRUE(r.ok());
    Config c = *r;
    c.deinit();
  }
  EXPECT_EQ(probe.live(), 0u);
  const size_t needed = probe.total();
  for (size_t budget = 0; budget < needed; ++budget) {
    testing::FailingAllocator failing(budget);
    auto r = Config::makeDefault(failing.allocator());
    EXPECT_FALSE(r.ok()) << budget;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), Error::OutOfMemory);
    }
    EXPECT_EQ(failing.live(), 0u) << budget;
  }
}

}  // namespace
}  // namespace nuvix::config
