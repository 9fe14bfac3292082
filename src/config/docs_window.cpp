// The documentation of the configuration keys of the window, of the host application and
// of other platforms. Most of them are for a host this platform does not have (tabs,
// splits, a quick terminal, macOS and GTK windows); their texts say so.
#include "config/docs.h"

namespace nuvix::config::formatter::docs {

namespace {

// clang-format off
constexpr KeyDoc kWindowDocs[] = {
    {KeyId::background_blur, R"(Whether the desktop behind a translucent background is blurred: `false`,
`true` (a radius of 20) or a radius in pixels. The default is `false`.

Ignored here: the window is composited by the desktop, which does not blur.)"},
    {KeyId::unfocused_split_opacity, R"(The opacity of a split that does not have the focus, from `0.15` to `1`;
the rest is `unfocused-split-fill`. The default is `0.7`.

Ignored here: the window shows one terminal, without splits.)"},
    {KeyId::unfocused_split_fill, R"(The colour that dims a split without the focus. Unset by default: the
background colour.

Ignored here: the window shows one terminal, without splits.)"},
    {KeyId::split_divider_color, R"(The colour of the line between splits. Unset by default.

Ignored here: the window shows one terminal, without splits.)"},
    {KeyId::split_preserve_zoom, R"(Whether a zoomed split stays zoomed while moving between splits
(`navigation`, turned off with `no-navigation`). Off by default.

Ignored here: the window shows one terminal, without splits.)"},
    {KeyId::maximize, R"(Whether new windows start maximized. Off (`false`) by default.

Ignored here: the app decides the size of its one window.)"},
    {KeyId::fullscreen, R"(Whether new windows start in fullscreen. Off (`false`) by default. The
`toggle_fullscreen` binding action asks the host to switch.

Ignored here: the app decides the size of its one window.)"},
    {KeyId::class_, R"(The application class of the window (the X11 WM_CLASS class, the Wayland
application id). Unset by default.

Ignored here: the app names its own window.)"},
    {KeyId::x11_instance_name, R"(The X11 WM_CLASS instance name of the window. Unset by default.

Ignored here: the app names its own window.)"},
    {KeyId::window_padding_x, R"(Blank space, in points, between the left and right edges of the terminal
and its grid: one number for both sides, or two separated by a comma for the
left and the right. It is scaled with the screen's resolution. The default
is `2`.

    window-padding-x = 4,8)"},
    {KeyId::window_padding_y, R"(Blank space, in points, between the top and bottom edges of the terminal
and its grid: one number for both, or two separated by a comma for the top
and the bottom. The default is `2`.)"},
    {KeyId::window_padding_balance, R"(Whether the space left over when the terminal's size is not a whole number
of cells is shared out evenly around the grid, instead of staying at the
right and the bottom. Off (`false`) by default.)"},
    {KeyId::window_vsync, R"(Whether frames are shown in step with the screen's refresh. On (`true`) by
default.

Ignored here: the renderer draws into an image that the host composites.)"},
    {KeyId::window_inherit_working_directory, R"(Whether a terminal opened from another one (a new window, tab or split)
starts its program in the folder the other one's shell reported. On
(`true`) by default.)"},
    {KeyId::window_inherit_font_size, R"(Whether a terminal opened from another one starts with that one's current
font size instead of `font-size`. On (`true`) by default.)"},
    {KeyId::window_decoration, R"(Who draws the window's frame and title bar: `auto`, `client`, `server` or
`none`. The default is `auto`.

Ignored here: the app draws its window itself.)"},
    {KeyId::window_title_font_family, R"(The font of the window's and tabs' titles. Unset by default: the system
font.

Ignored here: the app draws its window itself.)"},
    {KeyId::window_subtitle, R"(What the window shows under its title: `false` (nothing) or
`working-directory`. The default is `false`.

Ignored here: the app draws its window itself.)"},
    {KeyId::window_theme, R"(The appearance of the window's own parts: `auto` (from the background
colour), `system`, `light`, `dark` or `nuvix` (the terminal's colours). The
default is `auto`; a `theme` with a light and a dark name makes it `system`.

Ignored here: the app draws its window itself.)"},
    {KeyId::window_height, R"(The size a new terminal asks for, in cells: `window-height` rows and
`window-width` columns. Both must be set to take effect; values below 4 rows
or 10 columns are raised to that. `0` lets the host decide, as by default.

Here the app's window keeps its own size, and a surface asks for this size
only where its host lets it choose.)"},
    {KeyId::window_position_x, R"(Where a new window is placed, in pixels from the top left of the screen:
`window-position-x` and `window-position-y`. Unset by default.

Ignored here: the app places its one window.)"},
    {KeyId::window_save_state, R"(Whether the windows are restored when the application starts again:
`default`, `never` or `always`. The default is `default`.

Ignored here: the app restores its session from its own settings.)"},
    {KeyId::window_step_resize, R"(Whether the window is resized in whole cells. Off (`false`) by default.

Ignored here: the app decides the size of its one window.)"},
    {KeyId::window_new_tab_position, R"(Where a new tab opens: `current` (after the current tab) or `end`. The
default is `current`.

Ignored here: the window has no tabs (the tmux windows are switched instead).)"},
    {KeyId::window_show_tab_bar, R"(When the tab bar shows: `always`, `auto` (with two tabs or more) or `never`.
The default is `auto`.

Ignored here: the window has no tabs (the tmux windows are switched instead).)"},
    {KeyId::window_titlebar_background, R"(The background colour of the window's title bar. Unset by default.

Ignored here: the app draws its window itself.)"},
    {KeyId::window_titlebar_foreground, R"(The text colour of the window's title bar. Unset by default.

Ignored here: the app draws its window itself.)"},
    {KeyId::resize_overlay, R"(When the size of the terminal (in cells) is shown while it is resized:
`always`, `never` or `after-first` (not for the first size). The default is
`after-first`.

Ignored here: the host shows no resize overlay.)"},
    {KeyId::resize_overlay_position, R"(Where the resize overlay shows: `center`, `top-left`, `top-center`,
`top-right`, `bottom-left`, `bottom-center` or `bottom-right`. The default
is `center`.

Ignored here: the host shows no resize overlay.)"},
    {KeyId::resize_overlay_duration, R"(How long the resize overlay stays after the last change, as a duration.
The default is `750ms`.

Ignored here: the host shows no resize overlay.)"},
    {KeyId::focus_follows_mouse, R"(Whether the split under the mouse pointer takes the focus. Off (`false`) by
default.

Ignored here: the window shows one terminal, without splits.)"},
    {KeyId::quit_after_last_window_closed, R"(Whether the application quits when its last window closes. Off (`false`)
by default; `-e` on the command line turns it on.

Ignored here: the app has one window and ends with it.)"},
    {KeyId::quit_after_last_window_closed_delay, R"(How long after the last window closed the application quits, as a
duration (at least `5s` is advised). Unset by default: at once.

Ignored here: the app has one window and ends with it.)"},
    {KeyId::initial_window, R"(Whether a window opens when the application starts. On (`true`) by
default.

Ignored here: the app always opens its window.)"},
    {KeyId::undo_timeout, R"(How long a closed window, tab or split can be brought back with the `undo`
binding action, as a duration; `0` turns undo off. The default is `5s`.

Ignored here: the host keeps no closed terminals to bring back.)"},
    {KeyId::quick_terminal_position, R"(Where the quick terminal (a terminal that drops down from a screen edge on
a key) shows: `top`, `bottom`, `left`, `right` or `center`. The default is
`top`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_size, R"(The size of the quick terminal: a percentage of the screen (`50%`) or
pixels (`500px`), optionally followed by a comma and the size along the
other axis. Unset by default.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::gtk_quick_terminal_layer, R"(The layer of the quick terminal on Wayland compositors with the layer shell:
`overlay`, `top`, `bottom` or `background`. The default is `top`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::gtk_quick_terminal_namespace, R"(The layer-shell namespace of the quick terminal on Wayland. The default is
`nuvix-quick-terminal`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_screen, R"(The screen the quick terminal shows on: `main`, `mouse` (the one with the
pointer) or `macos-menu-bar`. The default is `main`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_animation_duration, R"(How long the quick terminal takes to slide in and out, in seconds; `0` for
no animation. The default is `0.2`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_autohide, R"(Whether the quick terminal hides when another window takes the focus. Off
(`false`) by default.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_space_behavior, R"(What the quick terminal does when the desktop space changes: `move` (to the
new space) or `remain`. The default is `move`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::quick_terminal_keyboard_interactivity, R"(How the quick terminal takes the keyboard on Wayland: `none`, `on-demand`
or `exclusive`. The default is `on-demand`.

Ignored here: this platform has no quick terminal.)"},
    {KeyId::bell_features, R"(What happens when a program rings the bell (BEL): `system` (the system's
sound), `audio` (`bell-audio-path`), `attention` (the window asks for
attention), `title` (a bell in the title) and `border` (a flash of the
border), each turned off with `no-`. By default `attention` and `title` are
on.

Ignored here: the host handles the bell in its own way.)"},
    {KeyId::bell_audio_path, R"(The sound file the `audio` bell plays. Unset by default.

Ignored here, as `bell-features` is.)"},
    {KeyId::bell_audio_volume, R"(The volume of the `audio` bell, from `0` to `1`. The default is `0.5`.

Ignored here, as `bell-features` is.)"},
    {KeyId::app_notifications, R"(Which short notices the application shows: `clipboard-copy` (text was
copied) and `config-reload` (the configuration was reloaded), each turned
off with `no-`. Both are on by default.

Ignored here: the app shows its own notices.)"},
    {KeyId::macos_non_native_fullscreen, R"(How fullscreen works on macOS: `false` (the system's fullscreen), `true` (a
borderless window over the whole screen), `visible-menu` or `padded-notch`.
The default is `false`. The `toggle_fullscreen` action passes it to the host.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_window_buttons, R"(Whether the macOS title bar shows its buttons: `visible` or `hidden`. The
default is `visible`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_titlebar_style, R"(The style of the macOS title bar: `native`, `transparent`, `tabs` or
`hidden`. The default is `transparent`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_titlebar_proxy_icon, R"(Whether the macOS title bar shows the folder icon: `visible` or `hidden`.
The default is `visible`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_dock_drop_behavior, R"(What a file dropped on the macOS dock icon opens: `new-tab` or
`new-window`. The default is `new-tab`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_option_as_alt, R"(Which Alt (Option) keys act as Alt when keys are translated to text: `true`
(both), `left`, `right` or `false` (none: they compose characters, as
macOS's Option does). Unset by default: as the keyboard layout gives. The
name is from macOS, but the terminal applies it on every platform.)"},
    {KeyId::macos_window_shadow, R"(Whether macOS draws the window's shadow. On (`true`) by default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_hidden, R"(Whether the application is hidden from the macOS dock and app switcher:
`never` or `always`. The default is `never`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_auto_secure_input, R"(Whether macOS secure input turns on by itself at a password prompt. On
(`true`) by default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_secure_input_indication, R"(Whether the window shows when macOS secure input is on. On (`true`) by
default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_icon, R"(The macOS application icon: `official`, `blueprint`, `chalkboard`,
`microchip`, `glass`, `holographic`, `paper`, `retro`, `xray`, `custom`
(`macos-custom-icon`) or `custom-style` (from the colour keys below). The
default is `official`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_custom_icon, R"(The icon file for `macos-icon = custom`. Unset by default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_icon_frame, R"(The frame of the `custom-style` macOS icon: `aluminum`, `beige`, `plastic`
or `chrome`. The default is `aluminum`.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_icon_nuvix_color, R"(The colour of the figure in the `custom-style` macOS icon.
Unset by default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_icon_screen_color, R"(The colours of the screen in the `custom-style` macOS icon, a
comma-separated list that forms a gradient. Unset by default.

Ignored here: it is a macOS setting.)"},
    {KeyId::macos_shortcuts, R"(Whether programs may create macOS Shortcuts: `allow`, `deny` or `ask`. The
default is `ask`.

Ignored here: it is a macOS setting.)"},
    {KeyId::linux_cgroup, R"(Whether each terminal runs in a cgroup of its own under systemd: `never`,
`always` or `single-instance`. The default is `never`.

Ignored here: terminals are not put into cgroups.)"},
    {KeyId::linux_cgroup_memory_limit, R"(The memory limit of a terminal's cgroup, in bytes. Unset by default.

Ignored here, as `linux-cgroup` is.)"},
    {KeyId::linux_cgroup_processes_limit, R"(The process limit of a terminal's cgroup. Unset by default.

Ignored here, as `linux-cgroup` is.)"},
    {KeyId::linux_cgroup_hard_fail, R"(Whether a failure to set up the cgroups stops the start. Off (`false`) by
default.

Ignored here, as `linux-cgroup` is.)"},
    {KeyId::gtk_opengl_debug, R"(Whether the GTK application logs OpenGL debug messages. Off (`false`) by
default.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_single_instance, R"(Whether the GTK application runs as one instance: `true`, `false` or
`detect`. The default is `detect`; `-e` on the command line turns it off.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_titlebar, R"(Whether the GTK window draws its own title bar. On (`true`) by default.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_tabs_location, R"(Where the GTK tab bar is: `top` or `bottom`. The default is `top`.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_titlebar_hide_when_maximized, R"(Whether the GTK title bar hides while the window is maximized. Off
(`false`) by default.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_toolbar_style, R"(The look of the GTK window's bars: `flat`, `raised` or `raised-border`. The
default is `raised`.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_titlebar_style, R"(The style of the GTK title bar: `native` or `tabs`. The default is `native`.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_wide_tabs, R"(Whether GTK tabs fill the width of the tab bar. On (`true`) by default.

Ignored here: there is no GTK application.)"},
    {KeyId::gtk_custom_css, R"(CSS files the GTK application loads. The key can be given several times.
Empty by default.

Ignored here: there is no GTK application.)"},
    {KeyId::async_backend, R"(The kernel interface for the terminal's input and output: `auto`, `epoll`
or `io_uring`. The default is `auto`.

Ignored here: the event loop is libuv's, which chooses for itself.)"},
    {KeyId::auto_update, R"(Whether the application looks for updates: `off`, `check` or `download`.
Unset by default.

Ignored here: updates come with the system's packages.)"},
    {KeyId::auto_update_channel, R"(Which releases updates follow: `stable` or `tip`. Unset by default, which
means `tip` for this build.

Ignored here: updates come with the system's packages.)"},
};
// clang-format on

}  // namespace

// Hands out the table above as a view, in the order it is written. That order matters to the
// reader: the text of `macos-icon` speaks of "the colour keys below", so the `custom-style` colour
// entries have to stay after it. Two entries speak for a pair of keys: `window-width` is explained
// under window_height and `window-position-y` under window_position_x, so neither has an entry of
// its own here. The defaults quoted in the texts are plain words, so a changed default needs its
// text changed too. A key's prefix does not tell whether it is ignored: macos_option_as_alt
// applies on every platform.
std::span<const KeyDoc> windowDocs() {
  // The span takes its length from the array's type, so a new entry needs no count updated. The
  // array has static storage, so the view stays valid after the return and nothing is copied. Each
  // text is a raw string: its line breaks and indentation are part of the documentation, and a
  // closing parenthesis directly followed by a double quote would end it early.
  return kWindowDocs;
}

}  // namespace nuvix::config::formatter::docs
