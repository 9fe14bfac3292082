// The documentation of the configuration keys, written as comments by +show-config --docs.
// A key without a text of its own follows the key whose text covers it.
#include "config/formatter.h"

namespace nuvix::config::formatter {

namespace {

// clang-format off
struct KeyDoc {
  KeyId key;
  std::string_view text;
};
constexpr KeyDoc kKeyDocs[] = {
    {KeyId::font_family,
     "The font families to use.\n"
     "\n"
     "You can generate the list of valid values using the CLI:\n"
     "\n"
     "    nuvix +list-fonts\n"
     "\n"
     "This configuration can be repeated multiple times to specify preferred\n"
     "fallback fonts when the requested codepoint is not available in the primary\n"
     "font. This is particularly useful for multiple languages, symbolic fonts,\n"
     "etc.\n"
     "\n"
     "Notes on emoji specifically: On macOS, Nuvix by default will always use\n"
     "Apple Color Emoji and on Linux will always use Noto Emoji. You can\n"
     "override this behavior by specifying a font family here that contains\n"
     "emoji glyphs.\n"
     "\n"
     "The specific styles (bold, italic, bold italic) do not need to be\n"
     "explicitly set. If a style is not set, then the regular style (font-family)\n"
     "will be searched for stylistic variants. If a stylistic variant is not\n"
     "found, Nuvix will use the regular style. This prevents falling back to a\n"
     "different font family just to get a style such as bold. This also applies\n"
     "if you explicitly specify a font family for a style. For example, if you\n"
     "set `font-family-bold = FooBar` and \"FooBar\" cannot be found, Nuvix will\n"
     "use whatever font is set for `font-family` for the bold style.\n"
     "\n"
     "Finally, some styles may be synthesized if they are not supported.\n"
     "For example, if a font does not have an italic style and no alternative\n"
     "italic font is specified, Nuvix will synthesize an italic style by\n"
     "applying a slant to the regular style. If you want to disable these\n"
     "synthesized styles then you can use the `font-style` configurations\n"
     "as documented below.\n"
     "\n"
     "You can disable styles completely by using the `font-style` set of\n"
     "configurations. See the documentation for `font-style` for more details.\n"
     "\n"
     "If you want to overwrite a previous set value rather than append a fallback,\n"
     "specify the value as `\"\"` (empty string) to reset the list and then set the\n"
     "new values. For example:\n"
     "\n"
     "    font-family = \"\"\n"
     "    font-family = \"My Favorite Font\"\n"
     "\n"
     "Setting any of these as CLI arguments will automatically clear the\n"
     "values set in configuration files so you don't need to specify\n"
     "`--font-family=\"\"` before setting a new value. You only need to specify\n"
     "this within config files if you want to clear previously set values in\n"
     "configuration files or on the CLI if you want to clear values set on the\n"
     "CLI."},
    {KeyId::font_style,
     "The named font style to use for each of the requested terminal font styles.\n"
     "This looks up the style based on the font style string advertised by the\n"
     "font itself. For example, \"Iosevka Heavy\" has a style of \"Heavy\".\n"
     "\n"
     "You can also use these fields to completely disable a font style. If you\n"
     "set the value of the configuration below to literal `false` then that font\n"
     "style will be disabled. If the running program in the terminal requests a\n"
     "disabled font style, the regular font style will be used instead.\n"
     "\n"
     "These are only valid if its corresponding font-family is also specified. If\n"
     "no font-family is specified, then the font-style is ignored unless you're\n"
     "disabling the font style."},
    {KeyId::font_synthetic_style,
     "Control whether Nuvix should synthesize a style if the requested style is\n"
     "not available in the specified font-family.\n"
     "\n"
     "Valid values are `bold`, `italic` and `bold-italic`, each optionally\n"
     "prefixed with `no-` to disable it, separated by commas. The default is\n"
     "to synthesize every style."},
    {KeyId::font_feature,
     "Apply a font feature. To enable multiple font features you can repeat\n"
     "this multiple times or use a comma to separate a list of features.\n"
     "\n"
     "For example, `font-feature = -calt` disables programming ligatures."},
    {KeyId::font_size,
     "Font size in points. This value can be a non-integer and the nearest integer\n"
     "pixel size will be selected. If you have a high dpi display where 1pt = 2px\n"
     "then you can get an odd numbered pixel size by specifying a half point."},
    {KeyId::font_variation,
     "A repeatable configuration to set one or more font variations values for\n"
     "a variable font. A variable font is a single font, usually with a filename\n"
     "ending in `-VF.ttf` or `-VF.otf` that contains one or more configurable axes\n"
     "for things such as weight, slant, etc. Not all fonts support variations;\n"
     "only fonts that explicitly state they are variable fonts will work.\n"
     "\n"
     "The format of this is `id=value` where `id` is the axis identifier. An axis\n"
     "identifier is always a 4 character string, such as `wght`. For example,\n"
     "`font-variation = wght=600`."},
    {KeyId::font_codepoint_map,
     "Force one or a range of Unicode codepoints to map to a specific named font.\n"
     "This is useful if you want to support special symbols or if you want to use\n"
     "specific glyphs that render better for your specific font.\n"
     "\n"
     "The syntax is `codepoint=fontname` where `codepoint` is either a single\n"
     "codepoint or a range. Codepoints must be specified as full Unicode\n"
     "hex values, such as `U+ABCD`. Codepoints ranges are specified as\n"
     "`U+ABCD-U+DEFG`."},
    {KeyId::clipboard_codepoint_map,
     "Map specific Unicode codepoints to replacement values when copying text\n"
     "to the clipboard.\n"
     "\n"
     "The syntax is `codepoint=replacement` where the codepoint or range is\n"
     "written as for `font-codepoint-map` and the replacement is a codepoint\n"
     "in the same `U+` form or a text."},
    {KeyId::font_thicken,
     "Draw fonts with a thicker stroke, if supported.\n"
     "This is currently only supported on macOS."},
    {KeyId::font_thicken_strength,
     "Strength of thickening when `font-thicken` is enabled, from 0 to 255."},
    {KeyId::font_shaping_break,
     "Locations to break font shaping into multiple runs. The only location\n"
     "is `cursor`: break the run at the cursor so that ligatures do not join\n"
     "across it."},
    {KeyId::alpha_blending,
     "What color space to use when performing alpha blending: `native`,\n"
     "`linear` or `linear-corrected`."},
    {KeyId::adjust_cell_width,
     "All of the configurations behavior adjust various metrics determined by the\n"
     "font. The values can be integers (1, -1, etc.) or a percentage (20%, -15%,\n"
     "etc.). In each case, the values represent the amount to change the original\n"
     "value.\n"
     "\n"
     "For example, a value of `1` increases the value by 1; it does not set it to\n"
     "literally 1. A value of `20%` increases the value by 20%.\n"
     "\n"
     "`adjust-cell-width` and `adjust-cell-height` change the size of the cell."},
    {KeyId::adjust_font_baseline,
     "Distance in pixels or percentage adjustment from the bottom of the cell to\n"
     "the text baseline."},
    {KeyId::adjust_underline_position,
     "Distance in pixels or percentage adjustment from the top of the cell to the\n"
     "top of the underline."},
    {KeyId::adjust_underline_thickness,
     "Thickness in pixels or percentage adjustment of the underline."},
    {KeyId::adjust_strikethrough_position,
     "Distance in pixels or percentage adjustment from the top of the cell to the\n"
     "top of the strikethrough."},
    {KeyId::adjust_strikethrough_thickness,
     "Thickness in pixels or percentage adjustment of the strikethrough."},
    {KeyId::adjust_overline_position,
     "Distance in pixels or percentage adjustment from the top of the cell to the\n"
     "top of the overline."},
    {KeyId::adjust_overline_thickness,
     "Thickness in pixels or percentage adjustment of the overline."},
    {KeyId::adjust_cursor_thickness,
     "Thickness in pixels or percentage adjustment of the bar cursor and\n"
     "outlined rect cursor."},
    {KeyId::adjust_cursor_height,
     "Height in pixels or percentage adjustment of the cursor."},
    {KeyId::adjust_box_thickness,
     "Thickness in pixels or percentage adjustment of box drawing characters."},
    {KeyId::adjust_icon_height,
     "Height in pixels or percentage adjustment of the icons that shell\n"
     "prompts print (private-use symbols)."},
    {KeyId::grapheme_width_method,
     "The method to use for calculating the cell width of a grapheme cluster:\n"
     "`unicode` (the default) or `legacy`."},
    {KeyId::freetype_load_flags,
     "FreeType load flags to enable: `hinting`, `force-autohint`, `monochrome`,\n"
     "`autohint` and `light`, each optionally prefixed with `no-`."},
    {KeyId::theme,
     "A theme to use. This can be a built-in theme name, a custom theme\n"
     "name, or an absolute path to a custom theme file. Nuvix also supports\n"
     "specifying a different theme to use for light and dark mode, written\n"
     "as `light:name,dark:name`.\n"
     "\n"
     "To see a list of available themes, run `nuvix +list-themes`."},
    {KeyId::background,
     "Background color for the window.\n"
     "Specified as either hex (`#RRGGBB` or `RRGGBB`) or a named X11 color."},
    {KeyId::foreground,
     "Foreground color for the window.\n"
     "Specified as either hex (`#RRGGBB` or `RRGGBB`) or a named X11 color."},
    {KeyId::background_image,
     "Background image for the terminal. This should be a path to a PNG or\n"
     "JPEG file; a path that begins with `?` is optional and may be missing."},
    {KeyId::background_image_opacity,
     "Background image opacity, from 0 to 1 (values above 1 are allowed and\n"
     "brighten the image over the background color)."},
    {KeyId::background_image_position,
     "Background image position, such as `center` or `top-left`."},
    {KeyId::background_image_fit,
     "Background image fit: `contain`, `cover`, `stretch` or `none`."},
    {KeyId::background_image_repeat,
     "Whether to repeat the background image or not."},
    {KeyId::selection_foreground,
     "The foreground and background color for selection. If this is not set, then\n"
     "the selection color is just the inverted window background and foreground\n"
     "(note: not to be confused with the cell bg/fg).\n"
     "The value may also be `cell-foreground` or `cell-background`."},
    {KeyId::selection_clear_on_typing,
     "Whether to clear selected text when typing."},
    {KeyId::selection_clear_on_copy,
     "Whether to clear selected text after copying it."},
    {KeyId::minimum_contrast,
     "The minimum contrast ratio between the foreground and background colors,\n"
     "from 1 (no change) to 21."},
    {KeyId::palette,
     "Color palette for the 256 color form that many terminal applications use.\n"
     "The syntax of this configuration is `N=COLOR` where `N` is 0 to 255 (for\n"
     "the 256 colors in the terminal color table) and `COLOR` is a typical RGB\n"
     "color code such as `#AABBCC` or `AABBCC`, or a named X11 color."},
    {KeyId::cursor_color,
     "The color of the cursor. If this is not set, a default will be chosen.\n"
     "The value may also be `cell-foreground` or `cell-background`."},
    {KeyId::cursor_opacity,
     "The opacity level (opposite of transparency) of the cursor, from 0 to 1."},
    {KeyId::cursor_style,
     "The style of the cursor: `block`, `bar`, `underline` or `block_hollow`."},
    {KeyId::cursor_style_blink,
     "Sets the default blinking state of the cursor. Unset lets programs decide."},
    {KeyId::cursor_text,
     "The color of the text under the cursor. If this is not set, a default will\n"
     "be chosen."},
    {KeyId::cursor_click_to_move,
     "Enables the ability to move the cursor at prompts by using `alt+click`."},
    {KeyId::mouse_hide_while_typing,
     "Hide the mouse immediately when typing."},
    {KeyId::scroll_to_bottom,
     "When to scroll the surface to the bottom: on `keystroke` and/or on new\n"
     "`output`, each optionally prefixed with `no-`."},
    {KeyId::mouse_shift_capture,
     "Determines whether running programs can detect the shift key pressed with a\n"
     "mouse click: `false`, `true`, `always` or `never`."},
    {KeyId::mouse_reporting,
     "Enable or disable mouse reporting to running programs."},
    {KeyId::mouse_scroll_multiplier,
     "Multiplier for scrolling distance with the mouse wheel, written as\n"
     "`precision:N,discrete:N` or as one number for both."},
    {KeyId::background_opacity,
     "The opacity level (opposite of transparency) of the background, from 0 to 1."},
    {KeyId::background_opacity_cells,
     "Applies background opacity to cells with an explicit background color."},
    {KeyId::background_blur,
     "Whether to blur the background when `background-opacity` is less than 1:\n"
     "`false`, `true` or a blur radius."},
    {KeyId::unfocused_split_opacity,
     "The opacity level of an unfocused split, from 0.15 to 1."},
    {KeyId::unfocused_split_fill,
     "The color to dim the unfocused split with."},
    {KeyId::split_divider_color,
     "The color of the split divider."},
    {KeyId::split_preserve_zoom,
     "Whether to keep a zoomed split zoomed while navigating (`navigation`)."},
    {KeyId::search_foreground,
     "The foreground and background colors of search matches."},
    {KeyId::search_selected_foreground,
     "The foreground and background colors of the selected search match."},
    {KeyId::command,
     "The command to run, usually a shell. If this is not an absolute path, it'll\n"
     "be looked up in the `PATH`. A value prefixed with `direct:` runs the\n"
     "program directly with the words that follow as its arguments."},
    {KeyId::initial_command,
     "The command to run only for the first surface created, written like\n"
     "`command`."},
    {KeyId::notify_on_command_finish,
     "When to send a notification that a long-running command finished:\n"
     "`never`, `unfocused` or `always`."},
    {KeyId::notify_on_command_finish_action,
     "How to notify that a command finished: `bell` and/or `notify`."},
    {KeyId::notify_on_command_finish_after,
     "How long a command must run before its end is notified, as a duration\n"
     "such as `5s` or `1m 30s`."},
    {KeyId::env,
     "Extra environment variables to pass to commands launched in a terminal\n"
     "surface, written as `NAME=value`. An empty value removes the variable."},
    {KeyId::input,
     "Data to send as input to the command on startup: `raw:` followed by\n"
     "the text, or `path:` followed by a file whose contents are sent."},
    {KeyId::wait_after_command,
     "If true, keep the terminal open after the command exits."},
    {KeyId::abnormal_command_exit_runtime,
     "The number of milliseconds of runtime below which a command is considered\n"
     "to have exited abnormally."},
    {KeyId::scrollback_limit,
     "The size of the scrollback buffer in bytes."},
    {KeyId::scrollbar,
     "When to show the scrollbar: `system` or `never`."},
    {KeyId::link,
     "Match a regular expression against the terminal text and associate\n"
     "clicking it with an action. This can be used to match URLs, file paths,\n"
     "etc. Actions can be opening using the system opener (e.g. `open` or\n"
     "`xdg-open`) or executing any arbitrary binding action.\n"
     "\n"
     "Links that are configured earlier take precedence over links that\n"
     "are configured later.\n"
     "\n"
     "A default link that matches a URL and opens it in the system opener\n"
     "always exists. This can be disabled using `link-url`.\n"
     "\n"
     "TODO: This can't currently be set!"},
    {KeyId::link_url,
     "Enable URL matching. URLs are matched on hover with control (Linux) or\n"
     "command (macOS) pressed and open using the default system application."},
    {KeyId::link_previews,
     "Show link previews for a matched URL: `true`, `false` or `osc8`."},
    {KeyId::maximize,
     "Whether to start the window in a maximized state."},
    {KeyId::fullscreen,
     "Start new windows in fullscreen."},
    {KeyId::title,
     "The title Nuvix will use for the window. This will force the title of the\n"
     "window to be this title at all times and Nuvix will ignore any set title\n"
     "escape sequences programs may send."},
    {KeyId::class_,
     "The setting that will change the application class value."},
    {KeyId::x11_instance_name,
     "The instance name of the window on X11."},
    {KeyId::working_directory,
     "The directory to change to after starting the command: a path, `home`\n"
     "or `inherit`."},
    {KeyId::keybind,
     "Key bindings. The format is `trigger=action`. Duplicate triggers will\n"
     "overwrite previously set values. The list of actions is available in\n"
     "the documentation or using the `nuvix +list-actions` command.\n"
     "\n"
     "Trigger: `+`-separated list of keys and modifiers. Example: `ctrl+a`,\n"
     "`ctrl+shift+b`, `up`. Sequences are triggers joined by `>`, such as\n"
     "`ctrl+a>n`. A binding in a key table is written `table/trigger=action`.\n"
     "\n"
     "A trigger may be prefixed with `global:`, `all:`, `unconsumed:` or\n"
     "`performable:` to change how the binding is matched and performed.\n"
     "\n"
     "The special value `clear` removes every binding, including the defaults;\n"
     "an empty value restores the default bindings."},
    {KeyId::window_padding_x,
     "Horizontal window padding in points, as one number or as the left and\n"
     "right padding separated by a comma."},
    {KeyId::window_padding_y,
     "Vertical window padding in points, as one number or as the top and\n"
     "bottom padding separated by a comma."},
    {KeyId::window_padding_balance,
     "The viewport dimensions are usually not perfectly divisible by the cell\n"
     "size. If true, the extra space is balanced on all sides."},
    {KeyId::window_padding_color,
     "The color of the padding area: `background`, `extend` or `extend-always`."},
    {KeyId::window_vsync,
     "Synchronize rendering with the screen refresh rate."},
    {KeyId::window_inherit_working_directory,
     "If true, new windows and tabs will inherit the working directory of the\n"
     "previously focused window."},
    {KeyId::window_inherit_font_size,
     "If true, new windows and tabs will inherit the font size of the\n"
     "previously focused window."},
    {KeyId::window_decoration,
     "Configure a preference for window decorations: `auto`, `client`, `server`\n"
     "or `none`."},
    {KeyId::window_title_font_family,
     "The font that will be used for the application's window and tab titles."},
    {KeyId::window_subtitle,
     "The text to show below the window title: `false` or `working-directory`."},
    {KeyId::window_theme,
     "The theme to use for the windows: `auto`, `system`, `light`, `dark` or\n"
     "`nuvix`."},
    {KeyId::window_colorspace,
     "The color space to use when interpreting terminal colors: `srgb` or\n"
     "`display-p3`."},
    {KeyId::window_height,
     "The initial window size in terminal grid cells (rows for the height and\n"
     "columns for the width). 0 uses the default size."},
    {KeyId::window_position_x,
     "The starting window position, measured in pixels from the top-left\n"
     "corner of the primary display."},
    {KeyId::window_save_state,
     "Whether to enable saving and restoring window state: `default`, `never`\n"
     "or `always`."},
    {KeyId::window_step_resize,
     "Resize the window in discrete increments of the focused surface's cell size."},
    {KeyId::window_new_tab_position,
     "The position where new tabs are created: `current` or `end`."},
    {KeyId::window_show_tab_bar,
     "Whether to show the tab bar: `auto`, `always` or `never`."},
    {KeyId::window_titlebar_background,
     "The background color of the window titlebar."},
    {KeyId::window_titlebar_foreground,
     "The foreground color of the window titlebar."},
    {KeyId::resize_overlay,
     "When to show the overlay with the terminal size while resizing:\n"
     "`always`, `never` or `after-first`."},
    {KeyId::resize_overlay_position,
     "Where the resize overlay is shown, such as `center` or `top-left`."},
    {KeyId::resize_overlay_duration,
     "How long the resize overlay stays visible, as a duration."},
    {KeyId::focus_follows_mouse,
     "If true, when there are multiple split panes, the mouse selects the pane\n"
     "that is focused."},
    {KeyId::clipboard_read,
     "Whether to allow programs running in the terminal to read from (OSC 52)\n"
     "the system clipboard: `allow`, `deny` or `ask`.\n"
     "\n"
     "Reading defaults to `ask`; writing (`clipboard-write`) defaults to `allow`.\n"
     ""},
    {KeyId::clipboard_trim_trailing_spaces,
     "Trims trailing whitespace on data that is copied to the clipboard."},
    {KeyId::clipboard_paste_protection,
     "Require confirmation before pasting text that appears unsafe."},
    {KeyId::clipboard_paste_bracketed_safe,
     "If true, bracketed pastes will be considered safe."},
    {KeyId::title_report,
     "Enables or disabled title reporting (CSI 21 t) to running programs."},
    {KeyId::image_storage_limit,
     "The total amount of bytes that can be used for image data (e.g. the Kitty\n"
     "image protocol) per terminal screen."},
    {KeyId::copy_on_select,
     "Whether to automatically copy selected text to the clipboard: `true`,\n"
     "`false` or `clipboard`."},
    {KeyId::right_click_action,
     "The action to take when the user right-clicks on the terminal surface."},
    {KeyId::click_repeat_interval,
     "The time in milliseconds between clicks to consider a click a repeat\n"
     "(double, triple, etc.) or an entirely new single click. 0 uses the\n"
     "platform default."},
    {KeyId::config_file,
     "Additional configuration files to read. This configuration can be repeated\n"
     "to read multiple configuration files. A path that begins with `?` is\n"
     "optional: it is not an error when it is missing."},
    {KeyId::config_default_files,
     "When this is true, the default configuration file paths will be loaded."},
    {KeyId::confirm_close_surface,
     "Confirms that a surface should be closed before closing it: `true`,\n"
     "`false` or `always`."},
    {KeyId::quit_after_last_window_closed,
     "Whether or not to quit after the last surface is closed."},
    {KeyId::quit_after_last_window_closed_delay,
     "How long to wait before quitting after the last surface is closed."},
    {KeyId::initial_window,
     "If true, Nuvix will create a window as soon as it starts."},
    {KeyId::undo_timeout,
     "The duration that undo operations remain available."},
    {KeyId::quick_terminal_position,
     "The position of the quick terminal: `top`, `bottom`, `left`, `right` or\n"
     "`center`."},
    {KeyId::quick_terminal_size,
     "The size of the quick terminal, as a percentage (`50%`) or in pixels\n"
     "(`500px`), optionally followed by a comma and the size of the other axis."},
    {KeyId::gtk_quick_terminal_layer,
     "The layer of the quick terminal on Wayland compositors."},
    {KeyId::gtk_quick_terminal_namespace,
     "The namespace of the quick terminal on Wayland compositors."},
    {KeyId::quick_terminal_screen,
     "The screen where the quick terminal should show up: `main`, `mouse` or\n"
     "`macos-menu-bar`."},
    {KeyId::quick_terminal_animation_duration,
     "Duration (in seconds) of the quick terminal enter and exit animation."},
    {KeyId::quick_terminal_autohide,
     "Automatically hide the quick terminal when focus shifts to another window."},
    {KeyId::quick_terminal_space_behavior,
     "What the quick terminal does when the desktop space changes: `move` or\n"
     "`remain`."},
    {KeyId::quick_terminal_keyboard_interactivity,
     "How the quick terminal takes keyboard focus on Wayland compositors."},
    {KeyId::shell_integration,
     "Whether to enable shell integration auto-injection or not: `detect`,\n"
     "`none`, or a shell name such as `bash`, `fish`, `zsh`."},
    {KeyId::shell_integration_features,
     "Shell integration features to enable: `cursor`, `sudo`, `title`,\n"
     "`ssh-env`, `ssh-terminfo` and `path`, each optionally prefixed with `no-`."},
    {KeyId::command_palette_entry,
     "Custom entries into the command palette, written as\n"
     "`title:\"...\",description:\"...\",action:\"...\"` (the description may be\n"
     "left out). An empty value restores the default entries."},
    {KeyId::osc_color_report_format,
     "Sets the reporting format for OSC sequences that request color\n"
     "information: `none`, `8-bit` or `16-bit`."},
    {KeyId::vt_kam_allowed,
     "If true, allows the \"KAM\" mode (ANSI mode 2) to be used within\n"
     "the terminal."},
    {KeyId::custom_shader,
     "Custom shaders to run after the default shaders. This is a file path\n"
     "to a GLSL-syntax shader for all platforms."},
    {KeyId::custom_shader_animation,
     "If `true` (default), the focused terminal surface will run an animation\n"
     "loop when custom shaders are used: `true`, `false` or `always`."},
    {KeyId::bell_features,
     "The list of actions to take when a bell is rung: `system`, `audio`,\n"
     "`attention`, `title` and `border`, each optionally prefixed with `no-`."},
    {KeyId::bell_audio_path,
     "The audio file to play when the bell rings with the `audio` feature."},
    {KeyId::bell_audio_volume,
     "The volume of the bell sound, from 0 to 1."},
    {KeyId::app_notifications,
     "Control the in-app notifications: `clipboard-copy` and `config-reload`,\n"
     "each optionally prefixed with `no-`."},
    {KeyId::macos_non_native_fullscreen,
     "If anything other than false, fullscreen mode on macOS will not use the\n"
     "native fullscreen, but make the window fullscreen without animations."},
    {KeyId::macos_window_buttons,
     "Whether the window buttons in the macOS titlebar are visible."},
    {KeyId::macos_titlebar_style,
     "The style of the macOS titlebar."},
    {KeyId::macos_titlebar_proxy_icon,
     "Whether the proxy icon in the macOS titlebar is visible."},
    {KeyId::macos_dock_drop_behavior,
     "What happens when a file is dropped on the dock icon on macOS."},
    {KeyId::macos_option_as_alt,
     "macOS doesn't have a distinct \"alt\" key and instead has the \"option\"\n"
     "key which behaves slightly differently. This sets which option keys are\n"
     "treated as alt: `true`, `false`, `left` or `right`."},
    {KeyId::macos_window_shadow,
     "Whether to enable the macOS window shadow."},
    {KeyId::macos_hidden,
     "If true, the Nuvix application will not be visible in the dock or the\n"
     "app switcher."},
    {KeyId::macos_auto_secure_input,
     "If true, Nuvix on macOS will automatically enable secure input when\n"
     "password input is detected."},
    {KeyId::macos_secure_input_indication,
     "If true, Nuvix will show a graphical indication when secure input is\n"
     "enabled."},
    {KeyId::macos_icon,
     "Customize the macOS app icon."},
    {KeyId::macos_custom_icon,
     "The absolute path to the custom icon file when `macos-icon` is `custom`."},
    {KeyId::macos_icon_frame,
     "The material of the frame of the macOS app icon."},
    {KeyId::macos_icon_nuvix_color,
     "The color of the ghost in the macOS app icon."},
    {KeyId::macos_icon_screen_color,
     "The color of the screen in the macOS app icon, as a comma-separated list\n"
     "of colors that form a gradient."},
    {KeyId::macos_shortcuts,
     "Whether macOS app shortcuts are enabled: `allow`, `deny` or `ask`."},
    {KeyId::linux_cgroup,
     "Put every surface (tab, split, window) into a dedicated Linux cgroup:\n"
     "`never`, `always` or `single-instance`."},
    {KeyId::linux_cgroup_memory_limit,
     "Memory limit for any individual terminal process (tab, split, window,\n"
     "etc.) in bytes."},
    {KeyId::linux_cgroup_processes_limit,
     "Number of processes limit for any individual terminal process."},
    {KeyId::linux_cgroup_hard_fail,
     "If this is false, then creating a transient cgroup that fails will not\n"
     "prevent Nuvix from starting."},
    {KeyId::gtk_opengl_debug,
     "Enable or disable GTK's OpenGL debugging logs."},
    {KeyId::gtk_single_instance,
     "If `true`, the Nuvix GTK application will run in single-instance mode."},
    {KeyId::gtk_titlebar,
     "When enabled, the full GTK titlebar is displayed instead of your window\n"
     "manager's simple titlebar."},
    {KeyId::gtk_tabs_location,
     "Determines the side of the screen that the GTK tab bar will stick to."},
    {KeyId::gtk_titlebar_hide_when_maximized,
     "If true, the titlebar will be hidden when the window is maximized."},
    {KeyId::gtk_toolbar_style,
     "Determines the appearance of the top and bottom bars of the window."},
    {KeyId::gtk_titlebar_style,
     "The style of the GTK titlebar: `native` or `tabs`."},
    {KeyId::gtk_wide_tabs,
     "If `true` (default), tabs will be wide, filling the available space."},
    {KeyId::gtk_custom_css,
     "Custom CSS files to be loaded."},
    {KeyId::desktop_notifications,
     "If true, programs running in the terminal may show desktop notifications."},
    {KeyId::bold_color,
     "Modifies the color used for bold text in the terminal: a color, or\n"
     "`bright` to use the bright palette colors for bold text."},
    {KeyId::faint_opacity,
     "The opacity level of faint text, from 0 to 1."},
    {KeyId::term,
     "This will be used to set the `TERM` environment variable."},
    {KeyId::enquiry_response,
     "String to send when we receive `ENQ` (0x05) from the command that we are\n"
     "running. Defaults to an empty string if not set."},
    {KeyId::async_backend,
     "Configures the low-level API to use for async IO: `auto`, `epoll` or\n"
     "`io_uring`."},
    {KeyId::auto_update,
     "Control the auto-update functionality: `off`, `check` or `download`."},
    {KeyId::auto_update_channel,
     "The release channel to use for auto-updates: `stable` or `tip`."},
};
// clang-format on

}  // namespace

std::optional<std::string_view> keyDocs(KeyId key) {
  // The table follows the key order: a key finds its row by a search from the front.
  for (const auto& d : kKeyDocs)
    if (d.key == key) return d.text;
  return std::nullopt;
}

}  // namespace nuvix::config::formatter
