/*
 * Drives values into a Config by key name and checks the resulting field or error. A value arrives
 * in one of three states, text, empty text or absent, and the tests follow what a key makes of
 * each. The fixture's set goes through parseIntoField; applyCompatibility, which takes old keys
 * and spellings, is tried separately, as are the functions that append hints to an error text.
 * Steps within a fixture test build on one another, because they share one Config. The final test
 * lets the allocator run out to check that a failed copy leaves the old value in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "support/failing_allocator.h"
#include "support/log_capture.h"

namespace nuvix::config {
namespace {

using input::Binding;
namespace mods = input::mods;

struct Dispatch : ::testing::Test {
  void SetUp() override {
    auto r = Config::makeDefault(Allocator::heap());
    ASSERT_TRUE(r.ok());
    cfg = *r;
  }
  void TearDown() override { cfg.deinit(); }
  // std::nullopt stands for a key given without a value, which is not the same as the empty text:
  // the first often means "true" or is an error, the second resets the key.
  Result<void, Error> set(std::string_view key, Value v) { return parseIntoField(cfg, key, v); }
  Config cfg;
};

TEST_F(Dispatch, ErrorKinds) {
  struct Case {
    const char* key;
    Value value;
    // Empty when the value is expected to be accepted.
    std::optional<Error> error;
  };
  // The rows run in order against one record. The row with 13.5 is the one accepted font size, and
  // further refusals follow it, so the check after the loop can tell whether a refused value got
  // through. Keys must match exactly, in case and in hyphens, and the internal members with a
  // leading underscore cannot be reached by name.
  const Case cases[] = {
      {"font-size", "abc", Error::InvalidValue},
      {"font-size", "nan", Error::InvalidValue},
      {"font-size", "inf", Error::InvalidValue},
      {"font-size", "0", Error::InvalidValue},
      {"font-size", "-3", Error::InvalidValue},
      {"font-size", "100000", Error::InvalidValue},
      {"font-size", std::nullopt, Error::ValueRequired},
      {"font-size", "13.5", {}},
      {"minimum-contrast", "nan", Error::InvalidValue},
      {"background-opacity", "-inf", Error::InvalidValue},
      {"font-thicken", "yes", Error::InvalidValue},
      {"window-height", std::nullopt, Error::ValueRequired},
      {"window-height", "-1", Error::InvalidValue},
      {"alpha-blending", "Linear", Error::InvalidValue},
      {"alpha-blending", std::nullopt, Error::ValueRequired},
      {"Font-Size", "12", Error::InvalidField},
      {"font_size", "12", Error::InvalidField},
      {"_arena", "1", Error::InvalidField},
      {"_diagnostics", "1", Error::InvalidField},
      {"_conditional_state", "1", Error::InvalidField},
      {"_conditional_set", "1", Error::InvalidField},
      {"_replay_steps", "1", Error::InvalidField},
      {"_xdg-terminal-exec", "1", Error::InvalidField},
      {"", "1", Error::InvalidField},
      {"link", "x", Error::NotImplemented},
      {"link", std::nullopt, Error::NotImplemented},
      {"keybind", std::nullopt, Error::ValueRequired},
      {"keybind", "/a=quit", Error::InvalidFormat},
      {"keybind", "foo=new_window", Error::InvalidFormat},
      {"keybind", "a=foo", Error::InvalidAction},
      {"adjust-cell-width", "x", Error::InvalidFormat},
      {"adjust-cell-width", std::nullopt, Error::ValueRequired},
      {"background", "#12345g", Error::InvalidCharacter},
      {"quick-terminal-size", "50", Error::MissingUnit},
      {"title", std::nullopt, Error::ValueRequired},
      {"cursor-style", "block-hollow", Error::InvalidValue},
      {"copy-on-select", "1", Error::InvalidValue},
      {"bell-features", "nope", Error::InvalidValue},
      {"command-palette-entry", "title:x", Error::InvalidValue},
  };
  for (const auto& c : cases) {
    auto r = set(c.key, c.value);
    // Spells out an absent value, which would otherwise look like an empty one in a failure
    // message.
    const std::string label = std::string(c.key) + "=" + std::string(c.value.value_or("<absent>"));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << label;
      // Compared by name so that a mismatch prints readable errors instead of enumeration numbers.
      EXPECT_EQ(errorName(r.error()), errorName(*c.error)) << label;
    } else {
      EXPECT_TRUE(r.ok()) << label;
    }
  }
  EXPECT_EQ(cfg.font_size, 13.5f);  // every rejected value left the last good one
}

TEST_F(Dispatch, EmptyValueResetsAbsentValueRules) {
  ASSERT_TRUE(set("font-size", "20").ok());
  ASSERT_TRUE(set("font-size", "").ok());
  EXPECT_EQ(cfg.font_size, 12.0f);

  // A boolean given without a value means true, and the empty text brings back its default, false.
  ASSERT_TRUE(set("font-thicken", std::nullopt).ok());
  EXPECT_TRUE(cfg.font_thicken);
  ASSERT_TRUE(set("font-thicken", "").ok());
  EXPECT_FALSE(cfg.font_thicken);

  // The same rule on an optional boolean, except that the reset returns it to unset, not to false.
  ASSERT_TRUE(set("cursor-style-blink", std::nullopt).ok());
  EXPECT_EQ(cfg.cursor_style_blink, true);
  ASSERT_TRUE(set("cursor-style-blink", "").ok());
  EXPECT_FALSE(cfg.cursor_style_blink.has_value());

  // Integers may be written in hexadecimal: 0x10 is 16.
  ASSERT_TRUE(set("window-height", "0x10").ok());
  EXPECT_EQ(cfg.window_height, 16u);

  ASSERT_TRUE(set("title", "hello").ok());
  EXPECT_EQ(cfg.title, std::string_view("hello"));
  ASSERT_TRUE(set("title", "").ok());
  EXPECT_FALSE(cfg.title.has_value());
  // A key with a default text gets that text back on reset, where the optional title above becomes
  // unset.
  ASSERT_TRUE(set("term", "x").ok());
  ASSERT_TRUE(set("term", "").ok());
  EXPECT_EQ(cfg.term, "xterm-nuvix");
  ASSERT_TRUE(set("enquiry-response", "").ok());
  EXPECT_EQ(cfg.enquiry_response, "");

  ASSERT_TRUE(set("palette", "0=#ff0000").ok());
  EXPECT_EQ(cfg.palette[0], rgb(0xff0000));
  ASSERT_TRUE(set("palette", "").ok());
  EXPECT_EQ(cfg.palette[0], rgb(0x1d1f21));

  ASSERT_TRUE(set("background-blur", std::nullopt).ok());
  EXPECT_EQ(cfg.background_blur.tag, BackgroundBlur::Tag::true_);
  // Set to none first, so that the auto seen afterwards must come from the absent value and not
  // from the default.
  ASSERT_TRUE(set("window-decoration", "none").ok());
  ASSERT_TRUE(set("window-decoration", std::nullopt).ok());
  EXPECT_EQ(cfg.window_decoration, WindowDecoration::auto_);

  ASSERT_TRUE(set("mouse-scroll-multiplier", "7").ok());
  ASSERT_TRUE(set("mouse-scroll-multiplier", "").ok());
  EXPECT_EQ(cfg.mouse_scroll_multiplier, (MouseScrollMultiplier{1.0, 3.0}));

  // The flag is raised by hand. After a value and then the empty text, the list has to be empty
  // and the flag down, or a later value could still be taken as a replacement.
  cfg.font_family.replace_next = true;
  ASSERT_TRUE(set("font-family", "A").ok());
  ASSERT_TRUE(set("font-family", "").ok());
  EXPECT_TRUE(cfg.font_family.list.empty());
  EXPECT_FALSE(cfg.font_family.replace_next);

  // Flag words are applied to the defaults, not to the previous value. From binary 111, no-bold
  // clears the lowest bit and gives 110; no-italic then gives 101, with bold switched on again.
  ASSERT_TRUE(set("font-synthetic-style", "no-bold").ok());
  EXPECT_EQ(flagBits(cfg.font_synthetic_style), 0b110u);
  ASSERT_TRUE(set("font-synthetic-style", "no-italic").ok());
  EXPECT_EQ(flagBits(cfg.font_synthetic_style), 0b101u);
}

TEST_F(Dispatch, OptionalFieldsWorkOnFreshValues) {
  // A theme that names the light variant needs the dark one too. The failed parse must not leave a
  // half-filled theme in the field, neither when it was unset nor, below, when it already held
  // Dracula.
  EXPECT_FALSE(set("theme", "light:A").ok());
  EXPECT_FALSE(cfg.theme.has_value());
  ASSERT_TRUE(set("theme", "Dracula").ok());
  EXPECT_FALSE(set("theme", "light:A").ok());
  ASSERT_TRUE(cfg.theme.has_value());
  EXPECT_EQ(cfg.theme->light, "Dracula");

  // With no value, or with a question mark and no path behind it, the call succeeds but the field
  // stays unset.
  ASSERT_TRUE(set("background-image", std::nullopt).ok());
  EXPECT_FALSE(cfg.background_image.has_value());
  ASSERT_TRUE(set("background-image", "?").ok());
  EXPECT_FALSE(cfg.background_image.has_value());
  // The leading question mark marks the path as optional and is removed; the tilde is stored
  // unexpanded at this stage.
  ASSERT_TRUE(set("background-image", "?~/bg.png").ok());
  ASSERT_TRUE(cfg.background_image.has_value());
  EXPECT_EQ(cfg.background_image->kind, Path::Kind::optional);
  // For this key an absent value leaves an existing path alone.
  ASSERT_TRUE(set("background-image", std::nullopt).ok());
  EXPECT_EQ(cfg.background_image->path, "~/bg.png");

  // The direct: prefix makes the command an argument list, here "ls" and "-la".
  ASSERT_TRUE(set("command", "direct:ls -la").ok());
  EXPECT_EQ(cfg.command->args.size(), 2u);
  ASSERT_TRUE(set("macos-icon-screen-color", "red,blue").ok());
  EXPECT_EQ(cfg.macos_icon_screen_color->colors.size(), 2u);
  ASSERT_TRUE(set("adjust-cell-width", "10%").ok());
  EXPECT_EQ(cfg.adjust_cell_width->tag, MetricModifier::Tag::percent);
  ASSERT_TRUE(set("macos-option-as-alt", "left").ok());
  EXPECT_EQ(cfg.macos_option_as_alt, MacosOptionAsAlt::left);
  ASSERT_TRUE(set("window-position-x", "-20").ok());
  EXPECT_EQ(cfg.window_position_x, -20);
}

// Link expressions cannot be set from text. The empty value is accepted, but it empties the list
// and does not bring back the default entry, unlike the lists of keybinds and palette entries.
TEST_F(Dispatch, Links) {
  ASSERT_EQ(cfg.link.list.size(), 1u);
  EXPECT_EQ(set("link", "x").error(), Error::NotImplemented);
  EXPECT_EQ(cfg.link.list.size(), 1u);
  ASSERT_TRUE(set("link", "").ok());
  EXPECT_TRUE(cfg.link.list.empty());
}

TEST_F(Dispatch, Keybinds) {
  testing::LogCapture logs;
  // Used just for the first count. The later checks go through cfg.keybind.set again, so they do
  // not depend on a reset keeping the same object.
  auto& set_ = *cfg.keybind.set;
  ASSERT_TRUE(set("keybind", "ctrl+a=new_window").ok());
  EXPECT_EQ(set_.size(), 92u);

  ASSERT_TRUE(set("keybind", "clear").ok());
  EXPECT_TRUE(cfg.keybind.set->empty());
  EXPECT_TRUE(
      logs.hasStderrLine("info(config): config has 'keybind = clear', all keybinds cleared"));
  // A name followed by a slash creates an empty table, or empties it if it exists. A binding
  // behind the slash goes into that table, and the main set stays as it was.
  ASSERT_TRUE(set("keybind", "mytable/").ok());
  ASSERT_EQ(cfg.keybind.tables.size(), 1u);
  EXPECT_TRUE(cfg.keybind.table("mytable")->empty());
  ASSERT_TRUE(set("keybind", "mytable/x=quit").ok());
  EXPECT_EQ(cfg.keybind.table("mytable")->size(), 1u);
  EXPECT_TRUE(cfg.keybind.set->empty());
  ASSERT_TRUE(set("keybind", "mytable/").ok());
  EXPECT_TRUE(cfg.keybind.table("mytable")->empty());

  // Restores the 91 default bindings and drops the named tables as well.
  ASSERT_TRUE(set("keybind", "").ok());
  EXPECT_EQ(cfg.keybind.set->size(), 91u);
  // The reset through the dispatch rebuilds the defaults without the parser's log line.
  EXPECT_FALSE(logs.hasStderrLine("info(config): config has 'keybind =', using default keybinds"));
  EXPECT_TRUE(cfg.keybind.tables.empty());

  // The action's text outlives the caller's buffer.
  std::string text = "ctrl+t=text:hello";
  ASSERT_TRUE(set("keybind", text).ok());
  // Overwrites the caller's characters in place, so an action that still pointed into them would
  // now read as a row of x.
  text.assign(text.size(), 'x');
  const auto* leaf = cfg.keybind.set->get(Binding::Trigger::unicode('t', mods::ctrl));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->leaf.action.str, "hello");

  // The refused binding adds nothing: 92 is the 91 defaults plus ctrl+t.
  EXPECT_EQ(set("keybind", "a=foo").error(), Error::InvalidAction);
  EXPECT_EQ(cfg.keybind.set->size(), 92u);
}

TEST_F(Dispatch, CommandPaletteEntries) {
  // New entries go behind the 87 defaults, so this one lands at index 87, and a description left
  // out becomes an empty text.
  ASSERT_TRUE(set("command-palette-entry", "title:Reset,action:reset").ok());
  ASSERT_EQ(cfg.command_palette_entry.list.size(), 88u);
  EXPECT_EQ(cfg.command_palette_entry.list[87].title, "Reset");
  EXPECT_EQ(cfg.command_palette_entry.list[87].description, "");
  // Quotes keep commas and colons inside a value, while the blanks around the unquoted description
  // are trimmed.
  ASSERT_TRUE(set("command-palette-entry",
                  R"(title:"Hello, world: hi", description: d , action:"text:a,b")")
                  .ok());
  const auto& e = cfg.command_palette_entry.list[88];
  EXPECT_EQ(e.title, "Hello, world: hi");
  EXPECT_EQ(e.description, "d");
  EXPECT_EQ(e.action.str, "a,b");
  // In turn: no action, no title, an unknown action, an unknown field, a field without a colon,
  // and an argument for an action that takes none.
  for (const char* bad : {"title:x", "action:reset", "title:x,action:nope",
                          "title:x,bogus:1,action:reset", "title", "title:x,action:reset:x"}) {
    EXPECT_EQ(set("command-palette-entry", bad).error(), Error::InvalidValue) << bad;
  }
  EXPECT_EQ(cfg.command_palette_entry.list.size(), 89u);
  // For this list the two states differ: the empty text brings back the 87 defaults, an absent
  // value leaves no entries at all.
  ASSERT_TRUE(set("command-palette-entry", "").ok());
  EXPECT_EQ(cfg.command_palette_entry.list.size(), 87u);
  ASSERT_TRUE(set("command-palette-entry", std::nullopt).ok());
  EXPECT_TRUE(cfg.command_palette_entry.list.empty());
}

TEST_F(Dispatch, CompatibilityHandlers) {
  testing::LogCapture logs;
  // The handler returns true when it dealt with the key and value, and false when the caller still
  // has an error to report.
  auto compat = [this](const char* key, Value v) { return applyCompatibility(cfg, key, v); };
  EXPECT_TRUE(compat("bold-is-bright", "true"));
  EXPECT_EQ(cfg.bold_color->tag, BoldColor::Tag::bright);
  EXPECT_FALSE(compat("bold-is-bright", "maybe"));
  EXPECT_TRUE(compat("bold-is-bright", "false"));

  // The current key no longer knows "hidden". The handler turns it into a different setting, the
  // tab bar never being shown, and leaves the tab location at its default.
  EXPECT_EQ(set("gtk-tabs-location", "hidden").error(), Error::InvalidValue);
  EXPECT_TRUE(compat("gtk-tabs-location", "hidden"));
  EXPECT_EQ(cfg.window_show_tab_bar, WindowShowTabBar::never);
  EXPECT_EQ(cfg.gtk_tabs_location, GtkTabsLocation::top);
  EXPECT_FALSE(compat("gtk-tabs-location", "left"));

  EXPECT_TRUE(compat("background-blur-radius", "20"));
  EXPECT_EQ(cfg.background_blur, (BackgroundBlur{BackgroundBlur::Tag::radius, 20}));

  // A renamed key is passed on to its new name. If the value does not parse there, the warning
  // names the new key, and the result is false.
  EXPECT_FALSE(compat("adw-toolbar-style", "bogus"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(cli): error parsing renamed field gtk-toolbar-style: error.InvalidValue"));
  EXPECT_TRUE(compat("adw-toolbar-style", "flat"));
  EXPECT_EQ(cfg.gtk_toolbar_style, GtkToolbarStyle::flat);

  // An old boolean without a value counts as true. Inverting is expressed by crossing the colours:
  // the cursor takes the cell's foreground and the text its background. The selection pair below
  // is crossed the other way round.
  EXPECT_TRUE(compat("cursor-invert-fg-bg", std::nullopt));
  EXPECT_EQ(cfg.cursor_color->tag, TerminalColor::Tag::cell_foreground);
  EXPECT_EQ(cfg.cursor_text->tag, TerminalColor::Tag::cell_background);
  EXPECT_TRUE(compat("selection-invert-fg-bg", "1"));
  EXPECT_EQ(cfg.selection_foreground->tag, TerminalColor::Tag::cell_background);
  EXPECT_EQ(cfg.selection_background->tag, TerminalColor::Tag::cell_foreground);

  EXPECT_TRUE(compat("macos-dock-drop-behavior", "window"));
  EXPECT_EQ(cfg.macos_dock_drop_behavior, MacosDockDropBehavior::new_window);
  // Moves the setting to false first, so that detect can be seen to come from the handler.
  ASSERT_TRUE(set("gtk-single-instance", "false").ok());
  EXPECT_TRUE(compat("gtk-single-instance", "desktop"));
  EXPECT_EQ(cfg.gtk_single_instance, GtkSingleInstance::detect);
  EXPECT_FALSE(compat("font-size", "12"));
}

// The suffix is offered for plain enumerations and for window-decoration. Optional enumerations,
// flag sets, numbers and unknown keys append nothing, so the error text stays as it was.
TEST(ValidValues, Suffix) {
  auto suffix = [](const char* key) {
    std::string s;
    formatValues(key, s);
    return s;
  };
  EXPECT_EQ(suffix("alpha-blending"), ", valid values are: native, linear, linear-corrected");
  EXPECT_EQ(suffix("cursor-style"), ", valid values are: bar, block, underline, block_hollow");
  EXPECT_EQ(suffix("window-decoration"), ", valid values are: auto, client, server, none");
  EXPECT_EQ(suffix("window-theme"), ", valid values are: auto, system, light, dark, nuvix");
  EXPECT_EQ(suffix("macos-option-as-alt"), "");
  EXPECT_EQ(suffix("auto-update"), "");
  EXPECT_EQ(suffix("bell-features"), "");
  EXPECT_EQ(suffix("background-blur"), "");
  EXPECT_EQ(suffix("font-size"), "");
  EXPECT_EQ(suffix("no-such-key"), "");
  std::string v;
  // The text is appended to v, hence the clear between the two calls. An absent value is shown as
  // the word null in quotes.
  formatInvalidValue("foo", v);
  EXPECT_EQ(v, "invalid value \"foo\"");
  v.clear();
  formatInvalidValue(std::nullopt, v);
  EXPECT_EQ(v, "invalid value \"null\"");
}

}  // namespace
}  // namespace nuvix::config

namespace nuvix::config {
namespace {

// Every key of the table answers the three value states through the dispatch.
TEST_F(Dispatch, EveryKeyResetsAndAnswersAbsentValues) {
  for (std::string_view key : kKeyNames) {
    EXPECT_TRUE(set(key, "").ok()) << key;
    // A key may refuse an absent value, but just with one of these two errors; another one would
    // mean that the parser had tried to read a value that is not there.
    auto absent = set(key, std::nullopt);
    if (!absent.ok()) {
      EXPECT_TRUE(absent.error() == Error::ValueRequired || absent.error() == Error::NotImplemented)
          << key << " " << errorName(absent.error());
    }
    // Undoes whatever the absent value did, such as emptying the palette entries, so that the
    // counts after the loop are the defaults again.
    EXPECT_TRUE(set(key, "").ok()) << key;
  }
  EXPECT_EQ(cfg.keybind.set->size(), 91u);
  EXPECT_EQ(cfg.command_palette_entry.list.size(), 87u);
}

// The names a valid-values suffix lists are exactly the values the key accepts.
TEST_F(Dispatch, SuffixNamesAreAccepted) {
  // Counts the keys that offer names: 49 enumerations less 3 optional ones, plus
  // window-decoration, make 47. Without the total, a suffix that came out empty would be skipped
  // unnoticed.
  size_t keys_with_names = 0;
  for (std::string_view key : kKeyNames) {
    std::string suffix;
    formatValues(key, suffix);
    if (suffix.empty()) continue;
    ++keys_with_names;
    const std::string_view head = ", valid values are: ";
    ASSERT_TRUE(std::string_view(suffix).starts_with(head)) << key;
    std::string_view names = std::string_view(suffix).substr(head.size());
    for (;;) {
      const size_t sep = names.find(", ");
      // For the last name sep is npos, and substr then takes the rest. The loop has to end before
      // remove_prefix, since npos + 2 wraps round to 1.
      const std::string_view name = names.substr(0, sep);
      EXPECT_TRUE(set(key, name).ok()) << key << "=" << name;
      if (sep == std::string_view::npos) break;
      names.remove_prefix(sep + 2);
    }
    EXPECT_EQ(set(key, "not-a-member").error(), Error::InvalidValue) << key;
  }
  EXPECT_EQ(keys_with_names, 47u);  // 49 enumerations, 3 optional, plus window-decoration
}

}  // namespace
}  // namespace nuvix::config

namespace nuvix::config {
namespace {

TEST(DispatchMemory, CopyFailuresAreOutOfMemoryAndKeepTheValue) {
  testing::FailingAllocator probe;
  {
    auto r = Config::makeDefault(probe.allocator());
    ASSERT_TRUE(r.ok());
    Config c = *r;
    c.deinit();
  }
  // The budget is exactly what building the defaults takes, so construction succeeds and the next
  // request to the allocator fails.
  testing::FailingAllocator failing(probe.total());
  auto r = Config::makeDefault(failing.allocator());
  ASSERT_TRUE(r.ok());
  Config c = *r;
  // 64 KiB, meant to be more than the arena has left in its current buffer, so that copying it
  // needs a new one.
  const std::string big(64 * 1024, 'x');
  (void)parseIntoField(c, "title", "kept");  // fits in the arena's last buffer, or not
  // Records the title as it is after the small write, whether or not that fitted, so the check
  // below holds in both cases.
  const auto before = c.title;
  auto fail = parseIntoField(c, "title", big);
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error(), Error::OutOfMemory);
  EXPECT_EQ(c.title, before);
  // The action's text is copied too, and running out there is reported as a memory error, not as a
  // malformed binding.
  EXPECT_EQ(parseIntoField(c, "keybind", std::string("ctrl+q=text:").append(big)).error(),
            Error::OutOfMemory);
  c.deinit();
  EXPECT_EQ(failing.live(), 0u);
}

}  // namespace
}  // namespace nuvix::config
