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

template <class F>
struct FlagMember {
  std::string_view name;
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
template <class T>
concept ConfigFlags = requires {
  FlagMembers<T>::members;
};

#define NUVIX_CONFIG_ENUM_IDENT(id, text) id,
#define NUVIX_CONFIG_ENUM_TEXT(id, text) text,
#define NUVIX_CONFIG_DEFINE_ENUM(Name)                                             \
  enum class Name : uint8_t { NUVIX_CONFIG_ENUM_##Name(NUVIX_CONFIG_ENUM_IDENT) }; \
  template <>                                                                      \
  struct EnumNames<Name> {                                                         \
    static constexpr std::string_view names[] = {                                  \
        NUVIX_CONFIG_ENUM_##Name(NUVIX_CONFIG_ENUM_TEXT)};                         \
  };

#define NUVIX_CONFIG_FLAG_FIELD(id, text, def) bool id = def;
#define NUVIX_CONFIG_FLAG_ENTRY(id, text, def) {text, &Self::id},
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
  uint32_t bits = 0;
  uint32_t bit = 1;
  for (const auto& m : FlagMembers<F>::members) {
    if (flags.*(m.member)) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

// clang-format off
// Enumerations of the configuration keys, in declaration order of their names.
#define NUVIX_CONFIG_ENUM_AlphaBlending(X) \
  X(native, "native") \
  X(linear, "linear") \
  X(linear_corrected, "linear-corrected")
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

// The configuration keys in declaration order: X(field, "key", type, default).
#define NUVIX_CONFIG_KEYS(X) \
  X(font_family, "font-family", RepeatableString, RepeatableString{}) \
  X(font_family_bold, "font-family-bold", RepeatableString, RepeatableString{}) \
  X(font_family_italic, "font-family-italic", RepeatableString, RepeatableString{}) \
  X(font_family_bold_italic, "font-family-bold-italic", RepeatableString, RepeatableString{}) \
  X(font_style, "font-style", FontStyle, FontStyle{}) \
  X(font_style_bold, "font-style-bold", FontStyle, FontStyle{}) \
  X(font_style_italic, "font-style-italic", FontStyle, FontStyle{}) \
  X(font_style_bold_italic, "font-style-bold-italic", FontStyle, FontStyle{}) \
  X(font_synthetic_style, "font-synthetic-style", FontSyntheticStyle, FontSyntheticStyle{}) \
  X(font_feature, "font-feature", RepeatableString, RepeatableString{}) \
  X(font_size, "font-size", float, 12.0f) \
  X(font_variation, "font-variation", RepeatableFontVariation, RepeatableFontVariation{}) \
  X(font_variation_bold, "font-variation-bold", RepeatableFontVariation, RepeatableFontVariation{}) \
  X(font_variation_italic, "font-variation-italic", RepeatableFontVariation, RepeatableFontVariation{}) \
  X(font_variation_bold_italic, "font-variation-bold-italic", RepeatableFontVariation, RepeatableFontVariation{}) \
  X(font_codepoint_map, "font-codepoint-map", RepeatableCodepointMap, RepeatableCodepointMap{}) \
  X(clipboard_codepoint_map, "clipboard-codepoint-map", RepeatableClipboardCodepointMap, RepeatableClipboardCodepointMap{}) \
  X(font_thicken, "font-thicken", bool, false) \
  X(font_thicken_strength, "font-thicken-strength", uint8_t, 255) \
  X(font_shaping_break, "font-shaping-break", FontShapingBreak, FontShapingBreak{}) \
  X(alpha_blending, "alpha-blending", AlphaBlending, AlphaBlending::linear_corrected) \
  X(adjust_cell_width, "adjust-cell-width", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_cell_height, "adjust-cell-height", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_font_baseline, "adjust-font-baseline", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_underline_position, "adjust-underline-position", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_underline_thickness, "adjust-underline-thickness", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_strikethrough_position, "adjust-strikethrough-position", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_strikethrough_thickness, "adjust-strikethrough-thickness", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_overline_position, "adjust-overline-position", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_overline_thickness, "adjust-overline-thickness", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_cursor_thickness, "adjust-cursor-thickness", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_cursor_height, "adjust-cursor-height", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_box_thickness, "adjust-box-thickness", std::optional<MetricModifier>, std::nullopt) \
  X(adjust_icon_height, "adjust-icon-height", std::optional<MetricModifier>, std::nullopt) \
  X(grapheme_width_method, "grapheme-width-method", GraphemeWidthMethod, GraphemeWidthMethod::unicode) \
  X(freetype_load_flags, "freetype-load-flags", FreetypeLoadFlags, FreetypeLoadFlags{}) \
  X(theme, "theme", std::optional<Theme>, std::nullopt) \
  X(background, "background", Color, rgb(0x282c34)) \
  X(foreground, "foreground", Color, rgb(0xffffff)) \
  X(background_image, "background-image", std::optional<Path>, std::nullopt) \
  X(background_image_opacity, "background-image-opacity", float, 1.0f) \
  X(background_image_position, "background-image-position", BackgroundImagePosition, BackgroundImagePosition::center) \
  X(background_image_fit, "background-image-fit", BackgroundImageFit, BackgroundImageFit::contain) \
  X(background_image_repeat, "background-image-repeat", bool, false) \
  X(selection_foreground, "selection-foreground", std::optional<TerminalColor>, std::nullopt) \
  X(selection_background, "selection-background", std::optional<TerminalColor>, std::nullopt) \
  X(selection_clear_on_typing, "selection-clear-on-typing", bool, true) \
  X(selection_clear_on_copy, "selection-clear-on-copy", bool, false) \
  X(minimum_contrast, "minimum-contrast", double, 1.0) \
  X(palette, "palette", Palette, terminal::color::kDefaultPalette) \
  X(cursor_color, "cursor-color", std::optional<TerminalColor>, std::nullopt) \
  X(cursor_opacity, "cursor-opacity", double, 1.0) \
  X(cursor_style, "cursor-style", CursorStyle, CursorStyle::block) \
  X(cursor_style_blink, "cursor-style-blink", std::optional<bool>, std::nullopt) \
  X(cursor_text, "cursor-text", std::optional<TerminalColor>, std::nullopt) \
  X(cursor_click_to_move, "cursor-click-to-move", bool, true) \
  X(mouse_hide_while_typing, "mouse-hide-while-typing", bool, false) \
  X(scroll_to_bottom, "scroll-to-bottom", ScrollToBottom, ScrollToBottom{}) \
  X(mouse_shift_capture, "mouse-shift-capture", MouseShiftCapture, MouseShiftCapture::false_) \
  X(mouse_reporting, "mouse-reporting", bool, true) \
  X(mouse_scroll_multiplier, "mouse-scroll-multiplier", MouseScrollMultiplier, MouseScrollMultiplier{}) \
  X(background_opacity, "background-opacity", double, 1.0) \
  X(background_opacity_cells, "background-opacity-cells", bool, false) \
  X(background_blur, "background-blur", BackgroundBlur, BackgroundBlur{}) \
  X(unfocused_split_opacity, "unfocused-split-opacity", double, 0.7) \
  X(unfocused_split_fill, "unfocused-split-fill", std::optional<Color>, std::nullopt) \
  X(split_divider_color, "split-divider-color", std::optional<Color>, std::nullopt) \
  X(split_preserve_zoom, "split-preserve-zoom", SplitPreserveZoom, SplitPreserveZoom{}) \
  X(search_foreground, "search-foreground", TerminalColor, TerminalColor::of(rgb(0x000000))) \
  X(search_background, "search-background", TerminalColor, TerminalColor::of(rgb(0xffe082))) \
  X(search_selected_foreground, "search-selected-foreground", TerminalColor, TerminalColor::of(rgb(0x000000))) \
  X(search_selected_background, "search-selected-background", TerminalColor, TerminalColor::of(rgb(0xf2a57e))) \
  X(command, "command", std::optional<Command>, std::nullopt) \
  X(initial_command, "initial-command", std::optional<Command>, std::nullopt) \
  X(notify_on_command_finish, "notify-on-command-finish", NotifyOnCommandFinish, NotifyOnCommandFinish::never) \
  X(notify_on_command_finish_action, "notify-on-command-finish-action", NotifyOnCommandFinishAction, NotifyOnCommandFinishAction{}) \
  X(notify_on_command_finish_after, "notify-on-command-finish-after", Duration, Duration::seconds(5)) \
  X(env, "env", RepeatableStringMap, RepeatableStringMap{}) \
  X(input, "input", RepeatableReadableIO, RepeatableReadableIO{}) \
  X(wait_after_command, "wait-after-command", bool, false) \
  X(abnormal_command_exit_runtime, "abnormal-command-exit-runtime", uint32_t, 250) \
  X(scrollback_limit, "scrollback-limit", uint64_t, 10000000) \
  X(scrollbar, "scrollbar", Scrollbar, Scrollbar::system) \
  X(link, "link", RepeatableLink, RepeatableLink{}) \
  X(link_url, "link-url", bool, true) \
  X(link_previews, "link-previews", LinkPreviews, LinkPreviews::true_) \
  X(maximize, "maximize", bool, false) \
  X(fullscreen, "fullscreen", bool, false) \
  X(title, "title", std::optional<std::string_view>, std::nullopt) \
  X(class_, "class", std::optional<std::string_view>, std::nullopt) \
  X(x11_instance_name, "x11-instance-name", std::optional<std::string_view>, std::nullopt) \
  X(working_directory, "working-directory", std::optional<std::string_view>, std::nullopt) \
  X(keybind, "keybind", Keybinds, Keybinds{}) \
  X(window_padding_x, "window-padding-x", WindowPadding, WindowPadding{}) \
  X(window_padding_y, "window-padding-y", WindowPadding, WindowPadding{}) \
  X(window_padding_balance, "window-padding-balance", bool, false) \
  X(window_padding_color, "window-padding-color", WindowPaddingColor, WindowPaddingColor::background) \
  X(window_vsync, "window-vsync", bool, true) \
  X(window_inherit_working_directory, "window-inherit-working-directory", bool, true) \
  X(window_inherit_font_size, "window-inherit-font-size", bool, true) \
  X(window_decoration, "window-decoration", WindowDecoration, WindowDecoration::auto_) \
  X(window_title_font_family, "window-title-font-family", std::optional<std::string_view>, std::nullopt) \
  X(window_subtitle, "window-subtitle", WindowSubtitle, WindowSubtitle::false_) \
  X(window_theme, "window-theme", WindowTheme, WindowTheme::auto_) \
  X(window_colorspace, "window-colorspace", WindowColorspace, WindowColorspace::srgb) \
  X(window_height, "window-height", uint32_t, 0) \
  X(window_width, "window-width", uint32_t, 0) \
  X(window_position_x, "window-position-x", std::optional<int16_t>, std::nullopt) \
  X(window_position_y, "window-position-y", std::optional<int16_t>, std::nullopt) \
  X(window_save_state, "window-save-state", WindowSaveState, WindowSaveState::default_) \
  X(window_step_resize, "window-step-resize", bool, false) \
  X(window_new_tab_position, "window-new-tab-position", WindowNewTabPosition, WindowNewTabPosition::current) \
  X(window_show_tab_bar, "window-show-tab-bar", WindowShowTabBar, WindowShowTabBar::auto_) \
  X(window_titlebar_background, "window-titlebar-background", std::optional<Color>, std::nullopt) \
  X(window_titlebar_foreground, "window-titlebar-foreground", std::optional<Color>, std::nullopt) \
  X(resize_overlay, "resize-overlay", ResizeOverlay, ResizeOverlay::after_first) \
  X(resize_overlay_position, "resize-overlay-position", ResizeOverlayPosition, ResizeOverlayPosition::center) \
  X(resize_overlay_duration, "resize-overlay-duration", Duration, Duration::millis(750)) \
  X(focus_follows_mouse, "focus-follows-mouse", bool, false) \
  X(clipboard_read, "clipboard-read", ClipboardRead, ClipboardRead::ask) \
  X(clipboard_write, "clipboard-write", ClipboardWrite, ClipboardWrite::allow) \
  X(clipboard_trim_trailing_spaces, "clipboard-trim-trailing-spaces", bool, true) \
  X(clipboard_paste_protection, "clipboard-paste-protection", bool, true) \
  X(clipboard_paste_bracketed_safe, "clipboard-paste-bracketed-safe", bool, true) \
  X(title_report, "title-report", bool, false) \
  X(image_storage_limit, "image-storage-limit", uint32_t, 320000000) \
  X(copy_on_select, "copy-on-select", CopyOnSelect, CopyOnSelect::false_) \
  X(right_click_action, "right-click-action", RightClickAction, RightClickAction::context_menu) \
  X(click_repeat_interval, "click-repeat-interval", uint32_t, 0) \
  X(config_file, "config-file", RepeatablePath, RepeatablePath{}) \
  X(config_default_files, "config-default-files", bool, true) \
  X(confirm_close_surface, "confirm-close-surface", ConfirmCloseSurface, ConfirmCloseSurface::true_) \
  X(quit_after_last_window_closed, "quit-after-last-window-closed", bool, false) \
  X(quit_after_last_window_closed_delay, "quit-after-last-window-closed-delay", std::optional<Duration>, std::nullopt) \
  X(initial_window, "initial-window", bool, true) \
  X(undo_timeout, "undo-timeout", Duration, Duration::seconds(5)) \
  X(quick_terminal_position, "quick-terminal-position", QuickTerminalPosition, QuickTerminalPosition::top) \
  X(quick_terminal_size, "quick-terminal-size", QuickTerminalSize, QuickTerminalSize{}) \
  X(gtk_quick_terminal_layer, "gtk-quick-terminal-layer", GtkQuickTerminalLayer, GtkQuickTerminalLayer::top) \
  X(gtk_quick_terminal_namespace, "gtk-quick-terminal-namespace", std::optional<std::string_view>, std::string_view("nuvix-quick-terminal")) \
  X(quick_terminal_screen, "quick-terminal-screen", QuickTerminalScreen, QuickTerminalScreen::main) \
  X(quick_terminal_animation_duration, "quick-terminal-animation-duration", double, 0.2) \
  X(quick_terminal_autohide, "quick-terminal-autohide", bool, false) \
  X(quick_terminal_space_behavior, "quick-terminal-space-behavior", QuickTerminalSpaceBehavior, QuickTerminalSpaceBehavior::move) \
  X(quick_terminal_keyboard_interactivity, "quick-terminal-keyboard-interactivity", QuickTerminalKeyboardInteractivity, QuickTerminalKeyboardInteractivity::on_demand) \
  X(shell_integration, "shell-integration", ShellIntegration, ShellIntegration::detect) \
  X(shell_integration_features, "shell-integration-features", ShellIntegrationFeatures, ShellIntegrationFeatures{}) \
  X(command_palette_entry, "command-palette-entry", RepeatableCommand, RepeatableCommand{}) \
  X(osc_color_report_format, "osc-color-report-format", OscColorReportFormat, OscColorReportFormat::_16_bit) \
  X(vt_kam_allowed, "vt-kam-allowed", bool, false) \
  X(custom_shader, "custom-shader", RepeatablePath, RepeatablePath{}) \
  X(custom_shader_animation, "custom-shader-animation", CustomShaderAnimation, CustomShaderAnimation::true_) \
  X(bell_features, "bell-features", BellFeatures, BellFeatures{}) \
  X(bell_audio_path, "bell-audio-path", std::optional<Path>, std::nullopt) \
  X(bell_audio_volume, "bell-audio-volume", double, 0.5) \
  X(app_notifications, "app-notifications", AppNotifications, AppNotifications{}) \
  X(macos_non_native_fullscreen, "macos-non-native-fullscreen", MacosNonNativeFullscreen, MacosNonNativeFullscreen::false_) \
  X(macos_window_buttons, "macos-window-buttons", MacosWindowButtons, MacosWindowButtons::visible) \
  X(macos_titlebar_style, "macos-titlebar-style", MacosTitlebarStyle, MacosTitlebarStyle::transparent) \
  X(macos_titlebar_proxy_icon, "macos-titlebar-proxy-icon", MacosTitlebarProxyIcon, MacosTitlebarProxyIcon::visible) \
  X(macos_dock_drop_behavior, "macos-dock-drop-behavior", MacosDockDropBehavior, MacosDockDropBehavior::new_tab) \
  X(macos_option_as_alt, "macos-option-as-alt", std::optional<MacosOptionAsAlt>, std::nullopt) \
  X(macos_window_shadow, "macos-window-shadow", bool, true) \
  X(macos_hidden, "macos-hidden", MacosHidden, MacosHidden::never) \
  X(macos_auto_secure_input, "macos-auto-secure-input", bool, true) \
  X(macos_secure_input_indication, "macos-secure-input-indication", bool, true) \
  X(macos_icon, "macos-icon", MacosIcon, MacosIcon::official) \
  X(macos_custom_icon, "macos-custom-icon", std::optional<std::string_view>, std::nullopt) \
  X(macos_icon_frame, "macos-icon-frame", MacosIconFrame, MacosIconFrame::aluminum) \
  X(macos_icon_nuvix_color, "macos-icon-nuvix-color", std::optional<Color>, std::nullopt) \
  X(macos_icon_screen_color, "macos-icon-screen-color", std::optional<ColorList>, std::nullopt) \
  X(macos_shortcuts, "macos-shortcuts", MacosShortcuts, MacosShortcuts::ask) \
  X(linux_cgroup, "linux-cgroup", LinuxCgroup, LinuxCgroup::never) \
  X(linux_cgroup_memory_limit, "linux-cgroup-memory-limit", std::optional<uint64_t>, std::nullopt) \
  X(linux_cgroup_processes_limit, "linux-cgroup-processes-limit", std::optional<uint64_t>, std::nullopt) \
  X(linux_cgroup_hard_fail, "linux-cgroup-hard-fail", bool, false) \
  X(gtk_opengl_debug, "gtk-opengl-debug", bool, false) \
  X(gtk_single_instance, "gtk-single-instance", GtkSingleInstance, GtkSingleInstance::detect) \
  X(gtk_titlebar, "gtk-titlebar", bool, true) \
  X(gtk_tabs_location, "gtk-tabs-location", GtkTabsLocation, GtkTabsLocation::top) \
  X(gtk_titlebar_hide_when_maximized, "gtk-titlebar-hide-when-maximized", bool, false) \
  X(gtk_toolbar_style, "gtk-toolbar-style", GtkToolbarStyle, GtkToolbarStyle::raised) \
  X(gtk_titlebar_style, "gtk-titlebar-style", GtkTitlebarStyle, GtkTitlebarStyle::native) \
  X(gtk_wide_tabs, "gtk-wide-tabs", bool, true) \
  X(gtk_custom_css, "gtk-custom-css", RepeatablePath, RepeatablePath{}) \
  X(desktop_notifications, "desktop-notifications", bool, true) \
  X(bold_color, "bold-color", std::optional<BoldColor>, std::nullopt) \
  X(faint_opacity, "faint-opacity", double, 0.5) \
  X(term, "term", std::string_view, "xterm-nuvix") \
  X(enquiry_response, "enquiry-response", std::string_view, "") \
  X(async_backend, "async-backend", AsyncBackend, AsyncBackend::auto_) \
  X(auto_update, "auto-update", std::optional<AutoUpdate>, std::nullopt) \
  X(auto_update_channel, "auto-update-channel", std::optional<AutoUpdateChannel>, std::nullopt)
// clang-format on

// One identifier per key, in declaration order.
enum class KeyId : uint16_t {
#define NUVIX_CONFIG_KEY_ID(field, key, type, def) field,
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_KEY_ID)
#undef NUVIX_CONFIG_KEY_ID
};

inline constexpr std::string_view kKeyNames[] = {
#define NUVIX_CONFIG_KEY_NAME(field, key, type, def) key,
    NUVIX_CONFIG_KEYS(NUVIX_CONFIG_KEY_NAME)
#undef NUVIX_CONFIG_KEY_NAME
};
inline constexpr size_t kKeyCount = std::size(kKeyNames);
static_assert(kKeyCount == 193);

}  // namespace nuvix::config
