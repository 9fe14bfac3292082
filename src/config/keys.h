// The configuration keys: their enumerations, flag sets and the one key table that the
// record, the dispatch, the valid-values text and later the clone and C access follow.
// The key table lists the keys in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/types.h"

namespace nuvix::config {

// The accepted names of an enumeration, in value order.
template <class E>
struct EnumNames;

// Ties the text of one flag to the bool that stores it. Generic code walks an array of these and
// reads or sets each flag through the pointer to member, without knowing the names of the struct's
// fields. For ScrollToBottom the two entries pair "keystroke" with &ScrollToBottom::keystroke and
// "output" with &ScrollToBottom::output. The template parameter keeps the tables of different sets
// apart: a pointer into one set cannot be applied to an object of another.
template <class F>
struct FlagMember {
  // The name without any `no-`; the value writer puts that in front itself when the flag is off.
  // It views a string literal from the flag list, so it stays valid for the whole run.
  std::string_view name;
  // A pointer to member holds no object, so one constexpr table serves every instance:
  // `flags.*(m.member)` picks the bool out of whichever set is at hand. The parentheses are
  // customary rather than needed. Because the type is exactly bool, a field of another type in a
  // flag set would fail to compile in the table.
  bool F::*member;
};
// The members of a flag set in bit order; the default-constructed set is its start value.
template <class F>
struct FlagMembers;

// The value types that have a name table or a member table above.
template <class T>
concept ConfigEnum = requires {
  EnumNames<T>::names;
};
// FlagMembers is only declared in its primary form, so for a type without a specialization the
// expression below is invalid and the concept is simply false, with no compile error. That is how
// int, Color and the enumerations fall through to other overloads. The specialization must come
// before the first place that tests the concept for its type, because a constraint may not change
// its answer within a program. The DEFINE macro writes struct and specialization together, which
// keeps that order.
template <class T>
concept ConfigFlags = requires {
  FlagMembers<T>::members;
};

// Takes the first half of a list row: the C++ identifier. It can differ from the configuration
// text where that text is no legal identifier: `false_`, `true_`, `auto_` and `default_` carry an
// underscore because the bare words are keywords, `_8_bit` because an identifier cannot start with
// a digit, and `linear_corrected` because a hyphen is not allowed. The comma after each row is
// legal after the last enumerator too.
#define NUVIX_CONFIG_ENUM_IDENT(id, text) id,
// Takes the second half of the same row: the text. Since both macros are applied to one list, the
// n-th name always belongs to the enumerator of value n. Nearly all multi-word texts use hyphens,
// but `block_hollow` and `io_uring` use an underscore, so a text must be read from the table and
// not derived from the identifier.
#define NUVIX_CONFIG_ENUM_TEXT(id, text) text,
// Pastes Name onto NUVIX_CONFIG_ENUM_, so the list macro of exactly that name has to be defined
// before this is used. AlphaBlending yields native = 0, linear = 1, linear_corrected = 2 and a
// names array of three texts in that order. The use must stand inside nuvix::config, where
// EnumNames can be specialized. The expansion ends with its own semicolon, which is why the uses
// below have none. With uint8_t beneath it, a list of more than 256 rows would not compile.
#define NUVIX_CONFIG_DEFINE_ENUM(Name)                                             \
  enum class Name : uint8_t { NUVIX_CONFIG_ENUM_##Name(NUVIX_CONFIG_ENUM_IDENT) }; \
  template <>                                                                      \
  struct EnumNames<Name> {                                                         \
    static constexpr std::string_view names[] = {                                  \
        NUVIX_CONFIG_ENUM_##Name(NUVIX_CONFIG_ENUM_TEXT)};                         \
  };

// Makes a row into a bool field whose initializer is the flag's default. A value-initialized set
// such as BellFeatures{} therefore already holds the defaults, and the key table relies on this
// when it gives a flag key's default as the type with empty braces. Changing the third column of a
// row changes the default of each key that uses the set.
#define NUVIX_CONFIG_FLAG_FIELD(id, text, def) bool id = def;
// Makes the same row into a table entry. The row macro receives only the identifier, text and
// default, not the struct it belongs to, so it refers to Self, an alias that the FlagMembers
// specialization declares ahead of the array. Without that alias the pointer to member could not
// be formed here. The default is unused in this expansion, but the parameter must stay because
// both macros are applied to the same rows.
#define NUVIX_CONFIG_FLAG_ENTRY(id, text, def) {text, &Self::id},
// Builds the struct and its member table from one list, so a new row gives a new field, a new name
// and a new bit at once. The list macro must be defined first under the name NUVIX_CONFIG_FLAGS_
// plus Name. ScrollToBottom becomes a struct with keystroke = true and output = false, and a table
// of two entries. The friend comparison follows the last field directly because each field row
// brings its own semicolon; being defaulted, it compares all fields, new ones included.
#define NUVIX_CONFIG_DEFINE_FLAGS(Name)                                        \
  struct Name {                                                                \
    NUVIX_CONFIG_FLAGS_##Name(NUVIX_CONFIG_FLAG_FIELD) friend bool operator==( \
        const Name&, const Name&) = default;                                   \
  };                                                                           \
  template <>                                                                  \
  struct FlagMembers<Name> {                                                   \
    using Self = Name;                                                         \
    static constexpr FlagMember<Name> members[] = {                            \
        NUVIX_CONFIG_FLAGS_##Name(NUVIX_CONFIG_FLAG_ENTRY)};                   \
  };

// The packed bits of a flag set, the first member in bit 0.
template <class F>
constexpr uint32_t flagBits(const F& flags) {
  // Starts from no bits, so bits beyond the last member stay zero. With the defaults in this
  // header, FontSyntheticStyle gives 1 + 2 + 4 = 7, ScrollToBottom gives 1, BellFeatures gives 4 +
  // 8 = 12 and FreetypeLoadFlags gives 1 + 8 + 16 = 25. The function is constexpr, so such a value
  // can be checked at compile time.
  uint32_t bits = 0;
  // A mask with a single bit set, moved along with the loop. It stands for the current member
  // whether or not that member is on.
  uint32_t bit = 1;
  // The order comes from the list rows, not from the layout of the struct in memory. Moving a row
  // or inserting one before the end therefore gives later members other bits, and whoever reads
  // the packed number has to agree; a row added at the end leaves existing bits alone.
  for (const auto& m : FlagMembers<F>::members) {
    // A member that is off adds nothing here. In ScrollToBottom with only output on, the first
    // pass leaves bits at 0 and the second adds 2.
    if (flags.*(m.member)) bits |= bit;
    // This runs for members that are off as well; shifting only for set members would pack the
    // flags together and lose their positions. The type holds 32 bits: after 32 shifts the mask is
    // zero, so a 33rd member would be dropped without any error. The largest set in this header
    // has six members.
    bit <<= 1;
  }
  // The number holds only on and off states, not names, so it has meaning only together with the
  // set it came from: 1 is `keystroke` for ScrollToBottom but `bell` for
  // NotifyOnCommandFinishAction.
  return bits;
}

// clang-format off
// Enumerations of the configuration keys, in declaration order of their names.
#define NUVIX_CONFIG_ENUM_AlphaBlending(X) \
  X(native, "native") \
  X(linear, "linear") \
  X(linear_corrected, "linear-corrected")
// Each list below is followed by one such use. The position of a row is its numeric value, so
// inserting or reordering rows renumbers those after it. Enumerations that share names do not
// share values: `center` is 9 in BackgroundImagePosition but 0 in ResizeOverlayPosition, and
// `top_left` is 0 in one and 1 in the other, so a cast between them gives the wrong place.
// BackgroundImagePosition also keeps `center-center` (4) and `center` (9) as two distinct values,
// and code that chooses a position has to handle both.
NUVIX_CONFIG_DEFINE_ENUM(AlphaBlending)
#define NUVIX_CONFIG_ENUM_GraphemeWidthMethod(X) \
  X(legacy, "legacy") \
  X(unicode, "unicode")
NUVIX_CONFIG_DEFINE_ENUM(GraphemeWidthMethod)
#define NUVIX_CONFIG_ENUM_BackgroundImagePosition(X) \
  X(top_left, "top-left") \
  X(top_center, "top-center") \
  X(top_right, "top-right") \
  X(center_left, "center-left") \
  X(center_center, "center-center") \
  X(center_right, "center-right") \
  X(bottom_left, "bottom-left") \
  X(bottom_center, "bottom-center") \
  X(bottom_right, "bottom-right") \
  X(center, "center")
NUVIX_CONFIG_DEFINE_ENUM(BackgroundImagePosition)
#define NUVIX_CONFIG_ENUM_BackgroundImageFit(X) \
  X(contain, "contain") \
  X(cover, "cover") \
  X(stretch, "stretch") \
  X(none, "none")
NUVIX_CONFIG_DEFINE_ENUM(BackgroundImageFit)
#define NUVIX_CONFIG_ENUM_CursorStyle(X) \
  X(bar, "bar") \
  X(block, "block") \
  X(underline, "underline") \
  X(block_hollow, "block_hollow")
NUVIX_CONFIG_DEFINE_ENUM(CursorStyle)
#define NUVIX_CONFIG_ENUM_MouseShiftCapture(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(always, "always") \
  X(never, "never")
NUVIX_CONFIG_DEFINE_ENUM(MouseShiftCapture)
#define NUVIX_CONFIG_ENUM_NotifyOnCommandFinish(X) \
  X(never, "never") \
  X(unfocused, "unfocused") \
  X(always, "always")
NUVIX_CONFIG_DEFINE_ENUM(NotifyOnCommandFinish)
#define NUVIX_CONFIG_ENUM_Scrollbar(X) \
  X(system, "system") \
  X(never, "never")
NUVIX_CONFIG_DEFINE_ENUM(Scrollbar)
#define NUVIX_CONFIG_ENUM_LinkPreviews(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(osc8, "osc8")
NUVIX_CONFIG_DEFINE_ENUM(LinkPreviews)
#define NUVIX_CONFIG_ENUM_WindowPaddingColor(X) \
  X(background, "background") \
  X(extend, "extend") \
  X(extend_always, "extend-always")
NUVIX_CONFIG_DEFINE_ENUM(WindowPaddingColor)
#define NUVIX_CONFIG_ENUM_WindowSubtitle(X) \
  X(false_, "false") \
  X(working_directory, "working-directory")
NUVIX_CONFIG_DEFINE_ENUM(WindowSubtitle)
#define NUVIX_CONFIG_ENUM_WindowTheme(X) \
  X(auto_, "auto") \
  X(system, "system") \
  X(light, "light") \
  X(dark, "dark") \
  X(nuvix, "nuvix")
NUVIX_CONFIG_DEFINE_ENUM(WindowTheme)
#define NUVIX_CONFIG_ENUM_WindowColorspace(X) \
  X(srgb, "srgb") \
  X(display_p3, "display-p3")
NUVIX_CONFIG_DEFINE_ENUM(WindowColorspace)
#define NUVIX_CONFIG_ENUM_WindowSaveState(X) \
  X(default_, "default") \
  X(never, "never") \
  X(always, "always")
NUVIX_CONFIG_DEFINE_ENUM(WindowSaveState)
#define NUVIX_CONFIG_ENUM_WindowNewTabPosition(X) \
  X(current, "current") \
  X(end, "end")
NUVIX_CONFIG_DEFINE_ENUM(WindowNewTabPosition)
#define NUVIX_CONFIG_ENUM_WindowShowTabBar(X) \
  X(always, "always") \
  X(auto_, "auto") \
  X(never, "never")
NUVIX_CONFIG_DEFINE_ENUM(WindowShowTabBar)
#define NUVIX_CONFIG_ENUM_ResizeOverlay(X) \
  X(always, "always") \
  X(never, "never") \
  X(after_first, "after-first")
NUVIX_CONFIG_DEFINE_ENUM(ResizeOverlay)
#define NUVIX_CONFIG_ENUM_ResizeOverlayPosition(X) \
  X(center, "center") \
  X(top_left, "top-left") \
  X(top_center, "top-center") \
  X(top_right, "top-right") \
  X(bottom_left, "bottom-left") \
  X(bottom_center, "bottom-center") \
  X(bottom_right, "bottom-right")
NUVIX_CONFIG_DEFINE_ENUM(ResizeOverlayPosition)
#define NUVIX_CONFIG_ENUM_ClipboardRead(X) \
  X(allow, "allow") \
  X(deny, "deny") \
  X(ask, "ask")
NUVIX_CONFIG_DEFINE_ENUM(ClipboardRead)
#define NUVIX_CONFIG_ENUM_ClipboardWrite(X) \
  X(allow, "allow") \
  X(deny, "deny") \
  X(ask, "ask")
NUVIX_CONFIG_DEFINE_ENUM(ClipboardWrite)
#define NUVIX_CONFIG_ENUM_CopyOnSelect(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(clipboard, "clipboard")
NUVIX_CONFIG_DEFINE_ENUM(CopyOnSelect)
#define NUVIX_CONFIG_ENUM_RightClickAction(X) \
  X(ignore, "ignore") \
  X(paste, "paste") \
  X(copy, "copy") \
  X(copy_or_paste, "copy-or-paste") \
  X(context_menu, "context-menu")
NUVIX_CONFIG_DEFINE_ENUM(RightClickAction)
#define NUVIX_CONFIG_ENUM_ConfirmCloseSurface(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(always, "always")
NUVIX_CONFIG_DEFINE_ENUM(ConfirmCloseSurface)
#define NUVIX_CONFIG_ENUM_QuickTerminalPosition(X) \
  X(top, "top") \
  X(bottom, "bottom") \
  X(left, "left") \
  X(right, "right") \
  X(center, "center")
NUVIX_CONFIG_DEFINE_ENUM(QuickTerminalPosition)
#define NUVIX_CONFIG_ENUM_GtkQuickTerminalLayer(X) \
  X(overlay, "overlay") \
  X(top, "top") \
  X(bottom, "bottom") \
  X(background, "background")
NUVIX_CONFIG_DEFINE_ENUM(GtkQuickTerminalLayer)
#define NUVIX_CONFIG_ENUM_QuickTerminalScreen(X) \
  X(main, "main") \
  X(mouse, "mouse") \
  X(macos_menu_bar, "macos-menu-bar")
NUVIX_CONFIG_DEFINE_ENUM(QuickTerminalScreen)
#define NUVIX_CONFIG_ENUM_QuickTerminalSpaceBehavior(X) \
  X(remain, "remain") \
  X(move, "move")
NUVIX_CONFIG_DEFINE_ENUM(QuickTerminalSpaceBehavior)
#define NUVIX_CONFIG_ENUM_QuickTerminalKeyboardInteractivity(X) \
  X(none, "none") \
  X(on_demand, "on-demand") \
  X(exclusive, "exclusive")
NUVIX_CONFIG_DEFINE_ENUM(QuickTerminalKeyboardInteractivity)
#define NUVIX_CONFIG_ENUM_ShellIntegration(X) \
  X(none, "none") \
  X(detect, "detect") \
  X(bash, "bash") \
  X(elvish, "elvish") \
  X(fish, "fish") \
  X(zsh, "zsh")
NUVIX_CONFIG_DEFINE_ENUM(ShellIntegration)
#define NUVIX_CONFIG_ENUM_OscColorReportFormat(X) \
  X(none, "none") \
  X(_8_bit, "8-bit") \
  X(_16_bit, "16-bit")
NUVIX_CONFIG_DEFINE_ENUM(OscColorReportFormat)
#define NUVIX_CONFIG_ENUM_CustomShaderAnimation(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(always, "always")
NUVIX_CONFIG_DEFINE_ENUM(CustomShaderAnimation)
#define NUVIX_CONFIG_ENUM_MacosNonNativeFullscreen(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(visible_menu, "visible-menu") \
  X(padded_notch, "padded-notch")
NUVIX_CONFIG_DEFINE_ENUM(MacosNonNativeFullscreen)
#define NUVIX_CONFIG_ENUM_MacosWindowButtons(X) \
  X(visible, "visible") \
  X(hidden, "hidden")
NUVIX_CONFIG_DEFINE_ENUM(MacosWindowButtons)
#define NUVIX_CONFIG_ENUM_MacosTitlebarStyle(X) \
  X(native, "native") \
  X(transparent, "transparent") \
  X(tabs, "tabs") \
  X(hidden, "hidden")
NUVIX_CONFIG_DEFINE_ENUM(MacosTitlebarStyle)
#define NUVIX_CONFIG_ENUM_MacosTitlebarProxyIcon(X) \
  X(visible, "visible") \
  X(hidden, "hidden")
NUVIX_CONFIG_DEFINE_ENUM(MacosTitlebarProxyIcon)
#define NUVIX_CONFIG_ENUM_MacosDockDropBehavior(X) \
  X(new_tab, "new-tab") \
  X(new_window, "new-window")
NUVIX_CONFIG_DEFINE_ENUM(MacosDockDropBehavior)
#define NUVIX_CONFIG_ENUM_MacosOptionAsAlt(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(left, "left") \
  X(right, "right")
NUVIX_CONFIG_DEFINE_ENUM(MacosOptionAsAlt)
#define NUVIX_CONFIG_ENUM_MacosHidden(X) \
  X(never, "never") \
  X(always, "always")
NUVIX_CONFIG_DEFINE_ENUM(MacosHidden)
#define NUVIX_CONFIG_ENUM_MacosIcon(X) \
  X(official, "official") \
  X(blueprint, "blueprint") \
  X(chalkboard, "chalkboard") \
  X(microchip, "microchip") \
  X(glass, "glass") \
  X(holographic, "holographic") \
  X(paper, "paper") \
  X(retro, "retro") \
  X(xray, "xray") \
  X(custom, "custom") \
  X(custom_style, "custom-style")
NUVIX_CONFIG_DEFINE_ENUM(MacosIcon)
#define NUVIX_CONFIG_ENUM_MacosIconFrame(X) \
  X(aluminum, "aluminum") \
  X(beige, "beige") \
  X(plastic, "plastic") \
  X(chrome, "chrome")
NUVIX_CONFIG_DEFINE_ENUM(MacosIconFrame)
#define NUVIX_CONFIG_ENUM_MacosShortcuts(X) \
  X(allow, "allow") \
  X(deny, "deny") \
  X(ask, "ask")
NUVIX_CONFIG_DEFINE_ENUM(MacosShortcuts)
#define NUVIX_CONFIG_ENUM_LinuxCgroup(X) \
  X(never, "never") \
  X(always, "always") \
  X(single_instance, "single-instance")
NUVIX_CONFIG_DEFINE_ENUM(LinuxCgroup)
#define NUVIX_CONFIG_ENUM_GtkSingleInstance(X) \
  X(false_, "false") \
  X(true_, "true") \
  X(detect, "detect")
NUVIX_CONFIG_DEFINE_ENUM(GtkSingleInstance)
#define NUVIX_CONFIG_ENUM_GtkTabsLocation(X) \
  X(top, "top") \
  X(bottom, "bottom")
NUVIX_CONFIG_DEFINE_ENUM(GtkTabsLocation)
#define NUVIX_CONFIG_ENUM_GtkToolbarStyle(X) \
  X(flat, "flat") \
  X(raised, "raised") \
  X(raised_border, "raised-border")
NUVIX_CONFIG_DEFINE_ENUM(GtkToolbarStyle)
#define NUVIX_CONFIG_ENUM_GtkTitlebarStyle(X) \
  X(native, "native") \
  X(tabs, "tabs")
NUVIX_CONFIG_DEFINE_ENUM(GtkTitlebarStyle)
#define NUVIX_CONFIG_ENUM_AsyncBackend(X) \
  X(auto_, "auto") \
  X(epoll, "epoll") \
  X(io_uring, "io_uring")
NUVIX_CONFIG_DEFINE_ENUM(AsyncBackend)
#define NUVIX_CONFIG_ENUM_AutoUpdate(X) \
  X(off, "off") \
  X(check, "check") \
  X(download, "download")
NUVIX_CONFIG_DEFINE_ENUM(AutoUpdate)
#define NUVIX_CONFIG_ENUM_AutoUpdateChannel(X) \
  X(tip, "tip") \
  X(stable, "stable")
NUVIX_CONFIG_DEFINE_ENUM(AutoUpdateChannel)

#define NUVIX_CONFIG_ENUM_WindowDecoration(X) \
  X(auto_, "auto") \
  X(client, "client") \
  X(server, "server") \
  X(none, "none")
NUVIX_CONFIG_DEFINE_ENUM(WindowDecoration)

// Flag sets: X(member, name, default).
#define NUVIX_CONFIG_FLAGS_FontSyntheticStyle(X) \
  X(bold, "bold", true) \
  X(italic, "italic", true) \
  X(bold_italic, "bold-italic", true)
NUVIX_CONFIG_DEFINE_FLAGS(FontSyntheticStyle)
#define NUVIX_CONFIG_FLAGS_FontShapingBreak(X) \
  X(cursor, "cursor", true)
NUVIX_CONFIG_DEFINE_FLAGS(FontShapingBreak)
#define NUVIX_CONFIG_FLAGS_FreetypeLoadFlags(X) \
  X(hinting, "hinting", true) \
  X(force_autohint, "force-autohint", false) \
  X(monochrome, "monochrome", false) \
  X(autohint, "autohint", true) \
  X(light, "light", true)
NUVIX_CONFIG_DEFINE_FLAGS(FreetypeLoadFlags)
#define NUVIX_CONFIG_FLAGS_ScrollToBottom(X) \
  X(keystroke, "keystroke", true) \
  X(output, "output", false)
NUVIX_CONFIG_DEFINE_FLAGS(ScrollToBottom)
#define NUVIX_CONFIG_FLAGS_SplitPreserveZoom(X) \
  X(navigation, "navigation", false)
NUVIX_CONFIG_DEFINE_FLAGS(SplitPreserveZoom)
#define NUVIX_CONFIG_FLAGS_NotifyOnCommandFinishAction(X) \
  X(bell, "bell", true) \
  X(notify, "notify", false)
NUVIX_CONFIG_DEFINE_FLAGS(NotifyOnCommandFinishAction)
#define NUVIX_CONFIG_FLAGS_ShellIntegrationFeatures(X) \
  X(cursor, "cursor", true) \
  X(sudo, "sudo", false) \
  X(title, "title", true) \
  X(ssh_env, "ssh-env", false) \
  X(ssh_terminfo, "ssh-terminfo", false) \
  X(path, "path", true)
NUVIX_CONFIG_DEFINE_FLAGS(ShellIntegrationFeatures)
#define NUVIX_CONFIG_FLAGS_BellFeatures(X) \
  X(system, "system", false) \
  X(audio, "audio", false) \
  X(attention, "attention", true) \
  X(title, "title", true) \
  X(border, "border", false)
NUVIX_CONFIG_DEFINE_FLAGS(BellFeatures)
#define NUVIX_CONFIG_FLAGS_AppNotifications(X) \
  X(clipboard_copy, "clipboard-copy", true) \
  X(config_reload, "config-reload", true)
NUVIX_CONFIG_DEFINE_FLAGS(AppNotifications)

// What a key is beyond its type: a key a theme file may set (the terminal's colours), a
// key the C reader never serves although its type could be.
namespace key_traits {
// The absence of traits, not a trait: it has no bit, so hasTrait with plain is false for every
// key, plain ones included. To ask whether a key is plain, compare its entry in kKeyTraits with 0.
inline constexpr uint8_t plain = 0;
// Bit 0, value 1. It is set row by row in the table and does not follow from the type. The
// background, palette, cursor, search and titlebar colours have it, while macos-icon-nuvix-color
// and macos-icon-screen-color are plain although they hold colours. theme is plain as well, and so
// are the opacity keys. A new colour key that a theme should be able to set has to name this trait
// in its row.
inline constexpr uint8_t appearance = 1u << 0;
// Bit 1, value 2. Two keys carry it: working-directory and gtk-quick-terminal-namespace. Both are
// optional strings, the same type as title, which does not carry it, so the type alone cannot tell
// a reader which keys to leave out. No row combines traits at present; as the table expansion puts
// key_traits:: in front of the last column only once, a combination is best given a named constant
// of its own in this namespace.
inline constexpr uint8_t c_hidden = 1u << 1;
}  // namespace key_traits

// The configuration keys in declaration order: X(field, "key", type, default, traits).
#define NUVIX_CONFIG_KEYS(X) \
  X(font_family, "font-family", RepeatableString, RepeatableString{}, plain) \
  X(font_family_bold, "font-family-bold", RepeatableString, RepeatableString{}, plain) \
  X(font_family_italic, "font-family-italic", RepeatableString, RepeatableString{}, plain) \
  X(font_family_bold_italic, "font-family-bold-italic", RepeatableString, RepeatableString{}, plain) \
  X(font_style, "font-style", FontStyle, FontStyle{}, plain) \
  X(font_style_bold, "font-style-bold", FontStyle, FontStyle{}, plain) \
  X(font_style_italic, "font-style-italic", FontStyle, FontStyle{}, plain) \
  X(font_style_bold_italic, "font-style-bold-italic", FontStyle, FontStyle{}, plain) \
  X(font_synthetic_style, "font-synthetic-style", FontSyntheticStyle, FontSyntheticStyle{}, plain) \
  X(font_feature, "font-feature", RepeatableString, RepeatableString{}, plain) \
  X(font_size, "font-size", float, 12.0f, plain) \
  X(font_variation, "font-variation", RepeatableFontVariation, RepeatableFontVariation{}, plain) \
  X(font_variation_bold, "font-variation-bold", RepeatableFontVariation, RepeatableFontVariation{}, plain) \
  X(font_variation_italic, "font-variation-italic", RepeatableFontVariation, RepeatableFontVariation{}, plain) \
  X(font_variation_bold_italic, "font-variation-bold-italic", RepeatableFontVariation, RepeatableFontVariation{}, plain) \
  X(font_codepoint_map, "font-codepoint-map", RepeatableCodepointMap, RepeatableCodepointMap{}, plain) \
  X(clipboard_codepoint_map, "clipboard-codepoint-map", RepeatableClipboardCodepointMap, RepeatableClipboardCodepointMap{}, plain) \
  X(font_thicken, "font-thicken", bool, false, plain) \
  X(font_thicken_strength, "font-thicken-strength", uint8_t, 255, plain) \
  X(font_shaping_break, "font-shaping-break", FontShapingBreak, FontShapingBreak{}, plain) \
  X(alpha_blending, "alpha-blending", AlphaBlending, AlphaBlending::linear_corrected, plain) \
  X(adjust_cell_width, "adjust-cell-width", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_cell_height, "adjust-cell-height", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_font_baseline, "adjust-font-baseline", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_underline_position, "adjust-underline-position", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_underline_thickness, "adjust-underline-thickness", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_strikethrough_position, "adjust-strikethrough-position", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_strikethrough_thickness, "adjust-strikethrough-thickness", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_overline_position, "adjust-overline-position", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_overline_thickness, "adjust-overline-thickness", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_cursor_thickness, "adjust-cursor-thickness", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_cursor_height, "adjust-cursor-height", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_box_thickness, "adjust-box-thickness", std::optional<MetricModifier>, std::nullopt, plain) \
  X(adjust_icon_height, "adjust-icon-height", std::optional<MetricModifier>, std::nullopt, plain) \
  X(grapheme_width_method, "grapheme-width-method", GraphemeWidthMethod, GraphemeWidthMethod::unicode, plain) \
  X(freetype_load_flags, "freetype-load-flags", FreetypeLoadFlags, FreetypeLoadFlags{}, plain) \
  X(theme, "theme", std::optional<Theme>, std::nullopt, plain) \
  X(background, "background", Color, rgb(0x282c34), appearance) \
  X(foreground, "foreground", Color, rgb(0xffffff), appearance) \
  X(background_image, "background-image", std::optional<Path>, std::nullopt, plain) \
  X(background_image_opacity, "background-image-opacity", float, 1.0f, plain) \
  X(background_image_position, "background-image-position", BackgroundImagePosition, BackgroundImagePosition::center, plain) \
  X(background_image_fit, "background-image-fit", BackgroundImageFit, BackgroundImageFit::contain, plain) \
  X(background_image_repeat, "background-image-repeat", bool, false, plain) \
  X(selection_foreground, "selection-foreground", std::optional<TerminalColor>, std::nullopt, appearance) \
  X(selection_background, "selection-background", std::optional<TerminalColor>, std::nullopt, appearance) \
  X(selection_clear_on_typing, "selection-clear-on-typing", bool, true, plain) \
  X(selection_clear_on_copy, "selection-clear-on-copy", bool, false, plain) \
  X(minimum_contrast, "minimum-contrast", double, 1.0, plain) \
  X(palette, "palette", Palette, terminal::ansi::kDefaultPalette, appearance) \
  X(cursor_color, "cursor-color", std::optional<TerminalColor>, std::nullopt, appearance) \
  X(cursor_opacity, "cursor-opacity", double, 1.0, plain) \
  X(cursor_style, "cursor-style", CursorStyle, CursorStyle::block, plain) \
  X(cursor_style_blink, "cursor-style-blink", std::optional<bool>, std::nullopt, plain) \
  X(cursor_text, "cursor-text", std::optional<TerminalColor>, std::nullopt, appearance) \
  X(cursor_click_to_move, "cursor-click-to-move", bool, true, plain) \
  X(mouse_hide_while_typing, "mouse-hide-while-typing", bool, false, plain) \
  X(scroll_to_bottom, "scroll-to-bottom", ScrollToBottom, ScrollToBottom{}, plain) \
  X(mouse_shift_capture, "mouse-shift-capture", MouseShiftCapture, MouseShiftCapture::false_, plain) \
  X(mouse_reporting, "mouse-reporting", bool, true, plain) \
  X(mouse_scroll_multiplier, "mouse-scroll-multiplier", MouseScrollMultiplier, MouseScrollMultiplier{}, plain) \
  X(background_opacity, "background-opacity", double, 1.0, plain) \
  X(background_opacity_cells, "background-opacity-cells", bool, false, plain) \
  X(background_blur, "background-blur", BackgroundBlur, BackgroundBlur{}, plain) \
  X(unfocused_split_opacity, "unfocused-split-opacity", double, 0.7, plain) \
  X(unfocused_split_fill, "unfocused-split-fill", std::optional<Color>, std::nullopt, appearance) \
  X(split_divider_color, "split-divider-color", std::optional<Color>, std::nullopt, appearance) \
  X(split_preserve_zoom, "split-preserve-zoom", SplitPreserveZoom, SplitPreserveZoom{}, plain) \
  X(search_foreground, "search-foreground", TerminalColor, TerminalColor::of(rgb(0x000000)), appearance) \
  X(search_background, "search-background", TerminalColor, TerminalColor::of(rgb(0xffe082)), appearance) \
  X(search_selected_foreground, "search-selected-foreground", TerminalColor, TerminalColor::of(rgb(0x000000)), appearance) \
  X(search_selected_background, "search-selected-background", TerminalColor, TerminalColor::of(rgb(0xf2a57e)), appearance) \
  X(command, "command", std::optional<Command>, std::nullopt, plain) \
  X(initial_command, "initial-command", std::optional<Command>, std::nullopt, plain) \
  X(notify_on_command_finish, "notify-on-command-finish", NotifyOnCommandFinish, NotifyOnCommandFinish::never, plain) \
  X(notify_on_command_finish_action, "notify-on-command-finish-action", NotifyOnCommandFinishAction, NotifyOnCommandFinishAction{}, plain) \
  X(notify_on_command_finish_after, "notify-on-command-finish-after", Duration, Duration::seconds(5), plain) \
  X(env, "env", RepeatableStringMap, RepeatableStringMap{}, plain) \
  X(input, "input", RepeatableReadableIO, RepeatableReadableIO{}, plain) \
  X(wait_after_command, "wait-after-command", bool, false, plain) \
  X(abnormal_command_exit_runtime, "abnormal-command-exit-runtime", uint32_t, 250, plain) \
  X(scrollback_limit, "scrollback-limit", uint64_t, 10000000, plain) \
  X(scrollbar, "scrollbar", Scrollbar, Scrollbar::system, plain) \
  X(link, "link", RepeatableLink, RepeatableLink{}, plain) \
  X(link_url, "link-url", bool, true, plain) \
  X(link_previews, "link-previews", LinkPreviews, LinkPreviews::true_, plain) \
  X(maximize, "maximize", bool, false, plain) \
  X(fullscreen, "fullscreen", bool, false, plain) \
  X(title, "title", std::optional<std::string_view>, std::nullopt, plain) \
  X(class_, "class", std::optional<std::string_view>, std::nullopt, plain) \
  X(x11_instance_name, "x11-instance-name", std::optional<std::string_view>, std::nullopt, plain) \
  X(working_directory, "working-directory", std::optional<std::string_view>, std::nullopt, c_hidden) \
  X(keybind, "keybind", Keybinds, Keybinds{}, plain) \
  X(window_padding_x, "window-padding-x", WindowPadding, WindowPadding{}, plain) \
  X(window_padding_y, "window-padding-y", WindowPadding, WindowPadding{}, plain) \
  X(window_padding_balance, "window-padding-balance", bool, false, plain) \
  X(window_padding_color, "window-padding-color", WindowPaddingColor, WindowPaddingColor::background, plain) \
  X(window_vsync, "window-vsync", bool, true, plain) \
  X(window_inherit_working_directory, "window-inherit-working-directory", bool, true, plain) \
  X(window_inherit_font_size, "window-inherit-font-size", bool, true, plain) \
  X(window_decoration, "window-decoration", WindowDecoration, WindowDecoration::auto_, plain) \
  X(window_title_font_family, "window-title-font-family", std::optional<std::string_view>, std::nullopt, plain) \
  X(window_subtitle, "window-subtitle", WindowSubtitle, WindowSubtitle::false_, plain) \
  X(window_theme, "window-theme", WindowTheme, WindowTheme::auto_, plain) \
  X(window_colorspace, "window-colorspace", WindowColorspace, WindowColorspace::srgb, plain) \
  X(window_height, "window-height", uint32_t, 0, plain) \
  X(window_width, "window-width", uint32_t, 0, plain) \
  X(window_position_x, "window-position-x", std::optional<int16_t>, std::nullopt, plain) \
  X(window_position_y, "window-position-y", std::optional<int16_t>, std::nullopt, plain) \
  X(window_save_state, "window-save-state", WindowSaveState, WindowSaveState::default_, plain) \
  X(window_step_resize, "window-step-resize", bool, false, plain) \
  X(window_new_tab_position, "window-new-tab-position", WindowNewTabPosition, WindowNewTabPosition::current, plain) \
  X(window_show_tab_bar, "window-show-tab-bar", WindowShowTabBar, WindowShowTabBar::auto_, plain) \
  X(window_titlebar_background, "window-titlebar-background", std::optional<Color>, std::nullopt, appearance) \
  X(window_titlebar_foreground, "window-titlebar-foreground", std::optional<Color>, std::nullopt, appearance) \
  X(resize_overlay, "resize-overlay", ResizeOverlay, ResizeOverlay::after_first, plain) \
  X(resize_overlay_position, "resize-overlay-position", ResizeOverlayPosition, ResizeOverlayPosition::center, plain) \
  X(resize_overlay_duration, "resize-overlay-duration", Duration, Duration::millis(750), plain) \
  X(focus_follows_mouse, "focus-follows-mouse", bool, false, plain) \
  X(clipboard_read, "clipboard-read", ClipboardRead, ClipboardRead::ask, plain) \
  X(clipboard_write, "clipboard-write", ClipboardWrite, ClipboardWrite::allow, plain) \
  X(clipboard_trim_trailing_spaces, "clipboard-trim-trailing-spaces", bool, true, plain) \
  X(clipboard_paste_protection, "clipboard-paste-protection", bool, true, plain) \
  X(clipboard_paste_bracketed_safe, "clipboard-paste-bracketed-safe", bool, true, plain) \
  X(title_report, "title-report", bool, false, plain) \
  X(image_storage_limit, "image-storage-limit", uint32_t, 320000000, plain) \
  X(copy_on_select, "copy-on-select", CopyOnSelect, CopyOnSelect::false_, plain) \
  X(right_click_action, "right-click-action", RightClickAction, RightClickAction::context_menu, plain) \
  X(click_repeat_interval, "click-repeat-interval", uint32_t, 0, plain) \
  X(config_file, "config-file", RepeatablePath, RepeatablePath{}, plain) \
  X(config_default_files, "config-default-files", bool, true, plain) \
  X(confirm_close_surface, "confirm-close-surface", ConfirmCloseSurface, ConfirmCloseSurface::true_, plain) \
  X(quit_after_last_window_closed, "quit-after-last-window-closed", bool, false, plain) \
  X(quit_after_last_window_closed_delay, "quit-after-last-window-closed-delay", std::optional<Duration>, std::nullopt, plain) \
  X(initial_window, "initial-window", bool, true, plain) \
  X(undo_timeout, "undo-timeout", Duration, Duration::seconds(5), plain) \
  X(quick_terminal_position, "quick-terminal-position", QuickTerminalPosition, QuickTerminalPosition::top, plain) \
  X(quick_terminal_size, "quick-terminal-size", QuickTerminalSize, QuickTerminalSize{}, plain) \
  X(gtk_quick_terminal_layer, "gtk-quick-terminal-layer", GtkQuickTerminalLayer, GtkQuickTerminalLayer::top, plain) \
  X(gtk_quick_terminal_namespace, "gtk-quick-terminal-namespace", std::optional<std::string_view>, std::string_view("nuvix-quick-terminal"), c_hidden) \
  X(quick_terminal_screen, "quick-terminal-screen", QuickTerminalScreen, QuickTerminalScreen::main, plain) \
  X(quick_terminal_animation_duration, "quick-terminal-animation-duration", double, 0.2, plain) \
  X(quick_terminal_autohide, "quick-terminal-autohide", bool, false, plain) \
  X(quick_terminal_space_behavior, "quick-terminal-space-behavior", QuickTerminalSpaceBehavior, QuickTerminalSpaceBehavior::move, plain) \
  X(quick_terminal_keyboard_interactivity, "quick-terminal-keyboard-interactivity", QuickTerminalKeyboardInteractivity, QuickTerminalKeyboardInteractivity::on_demand, plain) \
  X(shell_integration, "shell-integration", ShellIntegration, ShellIntegration::detect, plain) \
  X(shell_integration_features, "shell-integration-features", ShellIntegrationFeatures, ShellIntegrationFeatures{}, plain) \
  X(command_palette_entry, "command-palette-entry", RepeatableCommand, RepeatableCommand{}, plain) \
  X(osc_color_report_format, "osc-color-report-format", OscColorReportFormat, OscColorReportFormat::_16_bit, plain) \
  X(vt_kam_allowed, "vt-kam-allowed", bool, false, plain) \
  X(custom_shader, "custom-shader", RepeatablePath, RepeatablePath{}, plain) \
  X(custom_shader_animation, "custom-shader-animation", CustomShaderAnimation, CustomShaderAnimation::true_, plain) \
  X(bell_features, "bell-features", BellFeatures, BellFeatures{}, plain) \
  X(bell_audio_path, "bell-audio-path", std::optional<Path>, std::nullopt, plain) \
  X(bell_audio_volume, "bell-audio-volume", double, 0.5, plain) \
  X(app_notifications, "app-notifications", AppNotifications, AppNotifications{}, plain) \
  X(macos_non_native_fullscreen, "macos-non-native-fullscreen", MacosNonNativeFullscreen, MacosNonNativeFullscreen::false_, plain) \
  X(macos_window_buttons, "macos-window-buttons", MacosWindowButtons, MacosWindowButtons::visible, plain) \
  X(macos_titlebar_style, "macos-titlebar-style", MacosTitlebarStyle, MacosTitlebarStyle::transparent, plain) \
  X(macos_titlebar_proxy_icon, "macos-titlebar-proxy-icon", MacosTitlebarProxyIcon, MacosTitlebarProxyIcon::visible, plain) \
  X(macos_dock_drop_behavior, "macos-dock-drop-behavior", MacosDockDropBehavior, MacosDockDropBehavior::new_tab, plain) \
  X(macos_option_as_alt, "macos-option-as-alt", std::optional<MacosOptionAsAlt>, std::nullopt, plain) \
  X(macos_window_shadow, "macos-window-shadow", bool, true, plain) \
  X(macos_hidden, "macos-hidden", MacosHidden, MacosHidden::never, plain) \
  X(macos_auto_secure_input, "macos-auto-secure-input", bool, true, plain) \
  X(macos_secure_input_indication, "macos-secure-input-indication", bool, true, plain) \
  X(macos_icon, "macos-icon", MacosIcon, MacosIcon::official, plain) \
  X(macos_custom_icon, "macos-custom-icon", std::optional<std::string_view>, std::nullopt, plain) \
  X(macos_icon_frame, "macos-icon-frame", MacosIconFrame, MacosIconFrame::aluminum, plain) \
  X(macos_icon_nuvix_color, "macos-icon-nuvix-color", std::optional<Color>, std::nullopt, plain) \
  X(macos_icon_screen_color, "macos-icon-screen-color", std::optional<ColorList>, std::nullopt, plain) \
  X(macos_shortcuts, "macos-shortcuts", MacosShortcuts, MacosShortcuts::ask, plain) \
  X(linux_cgroup, "linux-cgroup", LinuxCgroup, LinuxCgroup::never, plain) \
  X(linux_cgroup_memory_limit, "linux-cgroup-memory-limit", std::optional<uint64_t>, std::nullopt, plain) \
  X(linux_cgroup_processes_limit, "linux-cgroup-processes-limit", std::optional<uint64_t>, std::nullopt, plain) \
  X(linux_cgroup_hard_fail, "linux-cgroup-hard-fail", bool, false, plain) \
  X(gtk_opengl_debug, "gtk-opengl-debug", bool, false, plain) \
  X(gtk_single_instance, "gtk-single-instance", GtkSingleInstance, GtkSingleInstance::detect, plain) \
  X(gtk_titlebar, "gtk-titlebar", bool, true, plain) \
  X(gtk_tabs_location, "gtk-tabs-location", GtkTabsLocation, GtkTabsLocation::top, plain) \
  X(gtk_titlebar_hide_when_maximized, "gtk-titlebar-hide-when-maximized", bool, false, plain) \
  X(gtk_toolbar_style, "gtk-toolbar-style", GtkToolbarStyle, GtkToolbarStyle::raised, plain) \
  X(gtk_titlebar_style, "gtk-titlebar-style", GtkTitlebarStyle, GtkTitlebarStyle::native, plain) \
  X(gtk_wide_tabs, "gtk-wide-tabs", bool, true, plain) \
  X(gtk_custom_css, "gtk-custom-css", RepeatablePath, RepeatablePath{}, plain) \
  X(desktop_notifications, "desktop-notifications", bool, true, plain) \
  X(bold_color, "bold-color", std::optional<BoldColor>, std::nullopt, appearance) \
  X(faint_opacity, "faint-opacity", double, 0.5, plain) \
  X(term, "term", std::string_view, "xterm-nuvix", plain) \
  X(enquiry_response, "enquiry-response", std::string_view, "", plain) \
  X(async_backend, "async-backend", AsyncBackend, AsyncBackend::auto_, plain) \
  X(auto_update, "auto-update", std::optional<AutoUpdate>, std::nullopt, plain) \
  X(auto_update_channel, "auto-update-channel", std::optional<AutoUpdateChannel>, std::nullopt, plain)
// clang-format on

// One identifier per key, in declaration order.
enum class KeyId : uint16_t {
// Uses the first column and ignores the rest. The field name is thus both the enumerator and the
// name of the record's member, and the formatter relies on this when it pairs `KeyId::field` with
// `config.field`. Keywords need a changed spelling here, as in `class_`, whose key text stays
// "class". Each expansion of the table must accept all five columns, even those it does not use.
#define NUVIX_CONFIG_KEY_ID(field, key, type, def, traits) field,
  // Values run from font_family = 0 to auto_update_channel = 192, one per row without gaps, so a
  // KeyId can index any array generated from the same table. Inserting a key in the middle
  // renumbers all keys after it, so a stored number is only good for the table it was made with. A
  // row must have exactly five macro arguments: a comma within parentheses is harmless, but one
  // inside braces or angle brackets alone would split the column and break the expansion.
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_KEY_ID)
#undef NUVIX_CONFIG_KEY_ID
};

// Indexed by the numeric value of a KeyId: entry 0 is "font-family" and entry 4 is "font-style".
// The order holds because this array and the enumeration expand the same rows; editing either by
// hand would break the lookup in both directions. The views point at string literals, so they can
// be kept without copying. As an inline variable in a header, the array is one object shared by
// all files that include it.
inline constexpr std::string_view kKeyNames[] = {
#define NUVIX_CONFIG_KEY_NAME(field, key, type, def, traits) key,
    NUVIX_CONFIG_KEYS(NUVIX_CONFIG_KEY_NAME)
#undef NUVIX_CONFIG_KEY_NAME
};
// Counted from the array itself, so it follows the table without upkeep. The highest valid KeyId
// is one less than this.
inline constexpr size_t kKeyCount = std::size(kKeyNames);

// The traits of each key, in declaration order.
inline constexpr uint8_t kKeyTraits[] = {
#define NUVIX_CONFIG_KEY_TRAITS(field, key, type, def, traits) key_traits::traits,
    NUVIX_CONFIG_KEYS(NUVIX_CONFIG_KEY_TRAITS)
#undef NUVIX_CONFIG_KEY_TRAITS
};

// The key's identifier, or nothing for a text that names no key.
constexpr std::optional<KeyId> keyId(std::string_view name) {
  // A linear search with exact comparison: `font-style` gives the KeyId of value 4, while
  // `Font-Style`, `font_style` and the prefix `font` give nothing. The caller has to strip blanks
  // beforehand. The index can be cast directly because names and identifiers share their order. If
  // two rows ever had the same text, the first would win and the second could not be reached by
  // name. The cost is up to one comparison per key, and the function can also run at compile time.
  for (size_t i = 0; i < kKeyCount; ++i)
    if (kKeyNames[i] == name) return static_cast<KeyId>(i);
  // An empty text ends here too, since no key has an empty name. Callers have to test the result
  // before using it, because 0 is a real key (font_family) and cannot serve as a marker for
  // failure.
  return std::nullopt;
}
// True if the key has at least one of the bits asked for. hasTrait(KeyId::background,
// key_traits::appearance) is 1 & 1 and so true; for KeyId::working_directory the same question is
// 2 & 1 and so false. With a mask of both bits, either one is enough for a true result.
constexpr bool hasTrait(KeyId id, uint8_t trait) {
  // The index is not checked. Identifiers from the enumeration or from keyId are in range; a
  // number cast to KeyId from elsewhere must first be compared with kKeyCount, or this reads past
  // the end of the array.
  return (kKeyTraits[static_cast<size_t>(id)] & trait) != 0;
}
// Stops the build when a row is added or removed until the number is changed by hand, which makes
// a change to the table a deliberate one. It guards the count alone: renaming, reordering or
// retyping a key passes unnoticed. A new key also needs a type that the formatter has an entry or
// text overload for, as its switch expands the same table.
static_assert(kKeyCount == 193);

}  // namespace nuvix::config
