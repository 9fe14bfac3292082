// The documentation of the configuration keys of the terminal itself: the program it
// runs, what programs may do, the mouse, the clipboard, the key bindings and the files.
#include "config/docs.h"

namespace nuvix::config::formatter::docs {

namespace {

// clang-format off
constexpr KeyDoc kTerminalDocs[] = {
    {KeyId::cursor_click_to_move, R"(Whether a click on the line being edited at a shell prompt moves the
cursor there (by sending arrow keys). It only works on the main screen, with
a shell that marks its prompts (shell integration). On (`true`) by default.)"},
    {KeyId::mouse_hide_while_typing, R"(Whether the mouse pointer is hidden while typing; it shows again when the
mouse moves. Off (`false`) by default.)"},
    {KeyId::scroll_to_bottom, R"(When the view jumps back to the bottom after being scrolled up:
`keystroke` (a key that sends input to the program) and `output` (new output
from the program), each turned off with `no-`. By default only `keystroke`
is on.

    scroll-to-bottom = keystroke,output)"},
    {KeyId::mouse_shift_capture, R"(Whether a program that reads the mouse also receives clicks made with shift
held, which otherwise select text:

  * `false`: shift+click selects, unless the program asks for it
    (XTSHIFTESCAPE).
  * `true`: the program receives it, unless the program asks otherwise.
  * `always`: the program always receives it.
  * `never`: shift+click always selects.

The default is `false`.)"},
    {KeyId::mouse_reporting, R"(Whether programs may receive mouse events at all. With `false` the mouse
only selects and scrolls, whatever the program asks for. On (`true`) by
default.)"},
    {KeyId::mouse_scroll_multiplier, R"(How many lines one step of scrolling moves:
`precision:N` for smooth scrolling devices (touchpads), `discrete:N` for
wheels with steps, or one number for both. Values are brought into 0.01 to
10000. The default is `precision:1,discrete:3`.

    mouse-scroll-multiplier = discrete:5)"},
    {KeyId::command, R"(The program a new terminal runs, for a terminal that starts a local
program. Written as a shell command line (`shell:` in front is optional), or
`direct:` followed by the program and its arguments, which then run without
a shell.

Unset by default: started from a command line, the shell of `$SHELL`;
otherwise the shell of the user's account entry.

    command = /bin/zsh -l
    command = direct:/usr/bin/htop --tree)"},
    {KeyId::initial_command, R"(The program only the first terminal runs, written like `command`; the later
ones run `command`. `-e` on the command line sets it to the words after it.
Unset by default.)"},
    {KeyId::notify_on_command_finish, R"(When to tell that a long command has finished (with shell integration):
`never`, `unfocused` or `always`. The default is `never`.

Ignored here: this platform does not watch commands for this.)"},
    {KeyId::notify_on_command_finish_action, R"(How `notify-on-command-finish` tells it: `bell` and `notify` (a desktop
notification), each turned off with `no-`. By default only `bell` is on.

Ignored here, as `notify-on-command-finish` is.)"},
    {KeyId::notify_on_command_finish_after, R"(How long a command must have run for `notify-on-command-finish` to tell
that it finished, as a duration such as `30s` or `1m 30s`. The default is
`5s`.

Ignored here, as `notify-on-command-finish` is.)"},
    {KeyId::env, R"(Environment variables for the program a terminal starts, written
`NAME=value`; an empty value (`NAME=`) removes the variable. The key can be
given several times; a later value for a name replaces the earlier one, and
an empty `env =` clears the list. Empty by default.

    env = EDITOR=vim
    env = LESS=)"},
    {KeyId::input, R"(Input sent to the program once it has started, as if typed: `raw:` and the
text (with `\n`, `\t`, `\x1b` and the other escapes of a configuration
string), or `path:` and a file whose contents are sent. The key can be given
several times; the inputs are sent in order. Empty by default.

    input = raw:ls -l\n)"},
    {KeyId::wait_after_command, R"(Whether a terminal stays open after its program has exited, showing
"Process exited. Press any key to close the terminal." Off (`false`) by
default.)"},
    {KeyId::abnormal_command_exit_runtime, R"(A program that exits within this many milliseconds of its start counts as
having failed to start: the terminal then says so instead of closing. The
default is `250`.)"},
    {KeyId::scrollback_limit, R"(The most memory, in bytes, that the lines scrolled off the top of the screen
may take; the oldest lines are dropped beyond it. `0` keeps no scrollback.
The default is `10000000` (10 MB).)"},
    {KeyId::scrollbar, R"(Whether the terminal shows a scrollbar: `system` (as the platform shows
scrollbars) or `never`. The default is `system`.)"},
    {KeyId::link, R"(Match a regular expression against the terminal text and associate
clicking it with an action, such as opening it. Links set earlier win over
later ones.

Only the built-in link exists: it matches URLs and opens them with the
desktop's handler (for the schemes the terminal allows). `link-url` turns it
off.

TODO: This can't currently be set!)"},
    {KeyId::link_url, R"(Whether URLs in the terminal's text are links: with the link modifier held,
a URL under the pointer is underlined and a click opens it with the
desktop's handler (only for the schemes the terminal allows, such as http
and https). On (`true`) by default.)"},
    {KeyId::link_previews, R"(Whether the target of a link under the pointer is shown: `true` for every
link, `osc8` only for links that programs set with OSC 8 (whose target is
not the text shown), or `false`. The default is `true`.)"},
    {KeyId::title, R"(A fixed title for the terminal. When set, the titles that programs set (OSC
0 and 2) are ignored. Unset by default.

    title = Build logs)"},
    {KeyId::working_directory, R"(The folder a new terminal's program starts in, for a terminal that starts a
local program: a path, `home` for the home folder, or `inherit` for the
folder the terminal itself was started in. Unset by default: `inherit` when
started from a command line, `home` otherwise.)"},
    {KeyId::keybind, R"(Key bindings. The format is `trigger=action`. Duplicate triggers will
replace the binding set before. `nuvix +list-keybinds` lists the bindings
in force, `nuvix +list-actions --docs` the actions and what they do.

A trigger is keys and modifiers joined by `+`: the modifiers are `shift`,
`ctrl`, `alt` and `super`; a key is a character (`a`, `/`), a key name
(`enter`, `up`, `f5`, `page_up`) or a physical key (`key_a`, `digit_1`).
Triggers joined by `>` make a sequence: `ctrl+a>n` means ctrl+a, then n.

An action is its name, and for an action with a parameter `name:value`:

    keybind = ctrl+shift+c=copy_to_clipboard
    keybind = ctrl+a>n=new_window
    keybind = ctrl+plus=increase_font_size:1
    keybind = alt+l=text:ls\n

Prefixes before the trigger change how the binding works, and may be combined:

  * `unconsumed:` the key still reaches the program after the action.
  * `performable:` the binding only takes the key when the action can be
    performed (`copy_to_clipboard` without a selection lets the key through).
  * `all:` the action is performed on every terminal, not only the focused one.
  * `global:` the binding works while another application has the focus; it
    needs the platform's global shortcuts, which this platform does not have.

`table/trigger=action` puts a binding into the key table `table`, which the
`activate_key_table` action switches to; `table/` alone declares an empty
table.

The action `ignore` makes a trigger do nothing, and `unbind` removes the
binding of a trigger (a default one too). The value `clear` removes every
binding, the defaults included; an empty value restores the defaults.

    keybind = ctrl+shift+t=unbind
    keybind = clear)"},
    {KeyId::clipboard_read, R"(Whether programs in the terminal may read the clipboard (OSC 52 with `?`):
`allow`, `deny`, or `ask` (the host asks the user for each request).

`clipboard-write` says the same of programs that set the clipboard (OSC 52
with data). Here the clipboard is the X11 clipboard; a request for the
primary selection uses the X11 primary selection.

Reading defaults to `ask`; writing defaults to `allow`.
)"},
    {KeyId::clipboard_trim_trailing_spaces, R"(Whether blanks at the ends of lines are left out of copied text. On (`true`)
by default.)"},
    {KeyId::clipboard_paste_protection, R"(Whether pasting text that could run commands without a further key press
(text with a line break, outside a bracketed paste) first asks the user.
On (`true`) by default.)"},
    {KeyId::clipboard_paste_bracketed_safe, R"(Whether a paste into a program that asked for bracketed pastes (mode 2004)
counts as safe for `clipboard-paste-protection`: such a program sees the
pasted text as a paste and does not run it. On (`true`) by default.)"},
    {KeyId::title_report, R"(Whether programs may ask for the terminal's title (CSI 21 t). A title can
hold text a program could then read back as input, so it is off (`false`)
by default.)"},
    {KeyId::image_storage_limit, R"(The most memory, in bytes, that images sent with the kitty graphics protocol
may take, per screen (the main and the alternate screen each). Beyond it,
images are evicted, those not placed on screen first, then the oldest; `0`
turns images off. The default is `320000000` (320 MB).)"},
    {KeyId::copy_on_select, R"(Whether selecting text copies it:

  * `false`: no.
  * `true`: to the primary selection (which a middle click pastes), or to
    the clipboard where the host has no primary selection.
  * `clipboard`: to the primary selection and to the clipboard.

The default is `false`.)"},
    {KeyId::right_click_action, R"(What a right click does:

  * `context-menu`: asks the host for its menu of the text under the pointer.
  * `copy`: copies the selection; `paste`: pastes the clipboard.
  * `copy-or-paste`: copies when there is a selection, else pastes.
  * `ignore`: nothing.

The default is `context-menu`.)"},
    {KeyId::click_repeat_interval, R"(The most milliseconds between two clicks that still make a double or
triple click. `0` takes the platform's interval, here 500 ms. The default is
`0`.)"},
    {KeyId::config_file, R"(Further configuration files to load, after the default files and the
command line, each as if its lines stood at the end of the configuration.
The key can be given several times, also in the files loaded this way. A
relative path is taken from the folder of the file that names it; a path
that begins with `?` may be missing without an error. A file named twice is
loaded once and reported. Empty by default.

    config-file = ?local.nuvix)"},
    {KeyId::config_default_files, R"(Whether the default configuration files are loaded. It only matters on the
command line: `--config-default-files=false` starts with the defaults and
the other arguments alone. On (`true`) by default.)"},
    {KeyId::confirm_close_surface, R"(Whether closing a terminal asks first: `true` asks unless the cursor is at
a shell prompt (with shell integration), `always` always asks, `false`
never. The default is `true`.)"},
    {KeyId::shell_integration, R"(Whether the terminal sets up its shell integration in the shell it starts,
for a terminal that starts a local program: `detect` finds the shell from
the command's name, `bash`, `elvish`, `fish` and `zsh` name it, `none` does
not set it up. The integration marks prompts and commands and reports the
working directory, which `cursor-click-to-move`, `confirm-close-surface` and
the prompt jumps rely on. The default is `detect`.)"},
    {KeyId::shell_integration_features, R"(What the shell integration does, each turned off with `no-`:

  * `cursor`: a bar cursor at the prompt.
  * `sudo`: sudo keeps the terminal's terminfo entry.
  * `title`: the shell sets the title to the running command or folder.
  * `ssh-env`: ssh passes TERM and the terminal's variables on.
  * `ssh-terminfo`: ssh installs the terminfo entry on the remote host once
    (`nuvix +ssh-cache` lists those hosts).
  * `path`: the folder of the `nuvix` program is added to PATH.

By default `cursor`, `title` and `path` are on.

    shell-integration-features = no-cursor,ssh-terminfo)"},
    {KeyId::command_palette_entry, R"(The entries of the command palette, written
`title:"...",description:"...",action:"..."` (the description may be left
out). The key can be given several times. Empty by default.

Ignored here: this platform has no command palette.)"},
    {KeyId::vt_kam_allowed, R"(Whether programs may lock the keyboard (KAM, mode 2), after which no key
reaches them until they unlock it. Off (`false`) by default.)"},
    {KeyId::custom_shader, R"(GLSL fragment shaders that post-process the terminal's picture, in the form
Shadertoy uses (`mainImage`; `iChannel0` is the terminal's picture). They are
compiled to SPIR-V and to GLSL 3.30 for OpenGL. The key can be given several
times; the shaders run in order. A relative path is taken from the folder of
the file that names it. Empty by default.)"},
    {KeyId::custom_shader_animation, R"(Whether the custom shaders are redrawn continuously (for shaders that use
the time): `true` while the terminal has the focus, `always` also without
it, `false` only when the terminal changes. The default is `true`.)"},
    {KeyId::desktop_notifications, R"(Whether programs may show desktop notifications (OSC 9 and OSC 777); here
they go through the desktop's notification service. On (`true`) by default.)"},
    {KeyId::term, R"(This will be used to set the `TERM` environment variable.
It names the terminfo entry of programs the terminal starts. The entry
`xterm-nuvix` is installed with Nuvix (share/terminfo) and `TERMINFO` points
at it; a remote host needs it too (see `ssh-terminfo` in
`shell-integration-features`), or set `xterm-256color`. The default is
`xterm-nuvix`.)"},
    {KeyId::enquiry_response, R"(The text the terminal sends back when a program sends ENQ (0x05).
Empty by default: nothing is sent.)"},
};
// clang-format on

}  // namespace

// Gives keyDocs() its second table, searched after the fonts and colours and before the window
// rows. A key that also had a row in the first table would get that text, and the one here would
// never be returned. Within the table the order of rows changes no result as long as each key
// appears once, so rows can be grouped by subject. Keys that this platform reads but ignores, such
// as `command-palette-entry`, have ordinary rows: the lookup treats them like the others, and only
// the wording of their text tells the user that they have no effect.
std::span<const KeyDoc> terminalDocs() {
  // The array converts to a span over all its rows, from `cursor-click-to-move` to
  // `enquiry-response`, so a new row is found without a count to update. The view stays valid
  // after the return because the array has static storage; a table built inside this function as
  // an ordinary local would leave the span, and keyDocs() reading through it, pointing at dead
  // memory. The raw literals matter for the examples here: in `input = raw:ls -l\n` the backslash
  // and the n are two separate characters in the text, so the user sees the escape as it has to be
  // typed, not a line break.
  return kTerminalDocs;
}

}  // namespace nuvix::config::formatter::docs
