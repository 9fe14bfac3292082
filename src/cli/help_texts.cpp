// The usage text of +help and the help text of every action, printed as they are stored.
#include "cli/action.h"
#include "cli/help.h"

namespace nuvix::cli {

// Holds the strings behind the help output and maps an action to its own text. runHelp writes
// kUsageText, then one line per action, then kClosingText, so the first must end and the last
// begin with a blank line to set the list apart. The texts per action are private to this file and
// are reached through helpText, which indexes kTexts by the action's numeric value; the table must
// therefore keep the order of the Action enumerators. The strings are literals, so a returned view
// stays valid for the whole run.
const std::string_view kUsageText = R"(Usage: nuvix [+action] [options]

Run the Nuvix terminal emulator or a specific helper action.

If no `+action` is specified, run the Nuvix terminal emulator.
All configuration keys are available as command line options.
To specify a configuration key, use the `--<key>=<value>` syntax
where key and value are the same format you'd put into a config
file. For example, `--font-size=12` or `--font-family="Fira Code"`.

To see a list of all available configuration options, please see
the `src/config/keys.h` file. A future update will allow seeing
the list of configuration options from the command line.

A special command line argument `-e <command>` can be used to run
the specific command inside the terminal emulator. For example,
`nuvix -e top` will run the `top` command inside of Nuvix.

On macOS, launching the terminal emulator from the CLI is not
supported and only actions are supported. Use `open -na Nuvix.app`
instead, or `open -na Nuvix.app --args --foo=bar --baz=qux` to
pass arguments.

Available actions:

)";

// Starts with a newline, which shows as a blank line because the last action line already ends in
// its own. Like kUsageText, it gets external linkage from the extern declaration in cli/help.h;
// without that include a const at namespace scope would be private to this file and help.cpp would
// not link.
const std::string_view kClosingText = R"(
Specify `+<action> --help` to see the help for a specific action,
where `<action>` is one of actions listed above.
)";

namespace {

// Like the texts after it, this one opens on the delimiter's own line, so no blank line comes
// first, and closes on a separate line, so the output ends in a newline. Quotes and backslashes
// stand for themselves in a raw string; only a closing parenthesis directly followed by a double
// quote would end it early.
constexpr std::string_view kVersion =
    R"(The `version` command is used to display information about Nuvix. Recognized as
either `+version` or `--version`.
)";

// Asking +help itself for help does not lead here: runHelp takes --help as an ordinary flag and
// skips -h, and prints the general usage in both cases.
constexpr std::string_view kHelp =
    R"(The `help` command shows general help about Nuvix. Recognized as either
`-h`, `--help`, or `+help`.

You can also specify `--help` or `-h` along with any action such as
`+list-themes` to see help for a specific action.
)";

// The flags must match the option table of runListFonts. The promise about order rests on that
// function too, which sorts families and faces only when no family was given, so a change to its
// sorting needs a change here.
constexpr std::string_view kListFonts =
    R"(The `list-fonts` command is used to list all the available fonts for
Nuvix. This uses the exact same font discovery mechanism Nuvix uses to
find fonts to use.

When executed with no arguments, this will list all available fonts,
sorted by family name, then font name. If a family name is given with
`--family`, the sorting will be disabled and the results instead will be
shown in the same priority order Nuvix would use to pick a font.

Flags:

  * `--bold`: Filter results to specific bold styles. It is not guaranteed
    that only those styles are returned. They are only prioritized.

  * `--italic`: Filter results to specific italic styles. It is not guaranteed
    that only those styles are returned. They are only prioritized.

  * `--style`: Filter results based on the style string advertised by a
    font. It is not guaranteed that only those styles are returned. They
    are only prioritized.

  * `--family`: Filter results to a specific font family. The family
    handling is identical to the `font-family` set of Nuvix configuration
    values, so this can be used to debug why your desired font may not load.
)";

constexpr std::string_view kListKeybinds =
    R"(The `list-keybinds` command is used to list all the available keybinds for
Nuvix.

When executed without any arguments this will list the current keybinds
loaded by the config file. If no config file is found or there aren't any
changes to the keybinds it will print out the default ones configured for
Nuvix.

Flags:

  * `--default`: will print out all the default keybinds

  * `--docs`: will print out the documentation of the action associated
    with each keybind.

  * `--plain`: will disable formatting and make the output more
    friendly for Unix tooling. This is default when not printing to a tty.
)";

// The three values of --color are the entries of kColors in list_themes.cpp, where "all" is index
// 0 and the starting value; a new value has to be added in both places. The two directories are
// the ones the listing labels "user" and "resources".
constexpr std::string_view kListThemes =
    R"(The `list-themes` command is used to preview or list all the available
themes for Nuvix.

If this command is run from a TTY, a TUI preview of the themes will be
shown. While in the preview, `F1` will bring up a help screen and `ESC`
will exit the preview. Other keys that can be used to navigate the
preview are listed in the help screen.

If this command is not run from a TTY, or the output is piped to another
command, a plain list of theme names will be printed to the screen. A
plain list can be forced using the `--plain` CLI flag.

Two different directories will be searched for themes.

The first directory is the `themes` subdirectory of your Nuvix
configuration directory. This is `$XDG_CONFIG_HOME/nuvix/themes` or
`~/.config/nuvix/themes`.

The second directory is the `themes` subdirectory of the Nuvix resources
directory. Nuvix ships with a multitude of themes that will be installed
into this directory. On Linux, this is typically the `share/nuvix/themes`
directory of the installation prefix. The location of the resources
directory can be overridden with the `NUVIX_RESOURCES_DIR` environment
variable.

Any custom themes in your configuration directory will override themes
of the same name in the resources directory.

Flags:

  * `--path`: Show the full path to the theme.

  * `--plain`: Force a plain listing of themes.

  * `--color`: Specify the color scheme of the themes to include in the
    list. This can be `dark`, `light`, or `all`.
    The default is `all`.
)";

constexpr std::string_view kListColors =
    R"(The `list-colors` command is used to list all the named RGB colors in
Nuvix.

Flags:

  * `--plain`: will disable formatting and make the output more
    friendly for Unix tooling. This is default when not printing to a tty.
)";

// The text points to +help because the two sets are separate: runListActions takes its names from
// the key-binding help generator, while runHelp walks the Action enumeration.
constexpr std::string_view kListActions =
    R"(The `list-actions` command is used to list all the available keybind
actions for Nuvix. These are distinct from the CLI Actions which can
be listed via `+help`.

Flags:

  * `--docs`: will print out the documentation for each action.
)";

constexpr std::string_view kSshCache =
    R"(Manage the SSH terminfo cache for automatic remote host setup.

When SSH integration is enabled with `shell-integration-features = ssh-terminfo`,
Nuvix automatically installs its terminfo on remote hosts. This command
manages the cache of successful installations to avoid redundant uploads.

The cache stores hostnames (or user@hostname combinations) along with
timestamps. Entries older than the expiration period are automatically
removed during cache operations. By default, entries never expire.

Only one of `--clear`, `--add`, `--remove`, or `--host` can be specified.
If multiple are specified, one of the actions will be executed but
it isn't guaranteed which one. This is entirely unsafe so you should split
multiple actions into separate commands.

Examples:
  nuvix +ssh-cache                          # List all cached hosts
  nuvix +ssh-cache --host=example.com       # Check if host is cached
  nuvix +ssh-cache --add=example.com        # Manually add host to cache
  nuvix +ssh-cache --add=user@example.com   # Add user@host combination
  nuvix +ssh-cache --remove=example.com     # Remove host from cache
  nuvix +ssh-cache --clear                  # Clear entire cache
  nuvix +ssh-cache --expire-days=30         # Set custom expiration period
)";

// The paragraph on running without a shell mirrors the contract of execEditor: one program name,
// one argument. A value such as "vim -u NONE" is therefore looked up as a single name, spaces
// included, and not split into words. A name with a slash is used as it stands, without $PATH.
constexpr std::string_view kEditConfig =
    R"(The `edit-config` command opens the Nuvix configuration file in the
editor specified by the `$VISUAL` or `$EDITOR` environment variables.

IMPORTANT: This command will not reload the configuration after editing.
You will need to manually reload the configuration using the application
menu, configured keybind, or by restarting Nuvix. We plan to auto-reload
in the future, but Nuvix isn't capable of this yet.

The filepath opened is the default user-specific configuration filepath,
which is typically located at `$XDG_CONFIG_HOME/nuvix/config.nuvix`.
On macOS, this may also be located at
`~/Library/Application Support/dev.nuvix.nuvix/config.nuvix`.
On macOS, whichever path exists and is non-empty will be preferred.

The command runs the editor itself, without a shell: `$VISUAL` or
`$EDITOR` names one program, found through `$PATH`, which is given the
path of the file as its only argument.

If neither `$VISUAL` nor `$EDITOR` are set, Nuvix will not attempt to
open any editor and reports an error instead.
)";

// There are two starting points, the user's configuration and, with --default, the built-in one.
// --changes-only is about the difference between them, which is why it has no effect together with
// --default.
constexpr std::string_view kShowConfig =
    R"(The `show-config` command shows the current configuration in a valid Nuvix
configuration file format.

When executed without any arguments this will output the current
configuration that is different from the default configuration. If you're
using the default configuration this will output nothing.

If you are a new user and want to see all available options with
documentation, run `nuvix +show-config --default --docs`.

The output is not in any specific order, but the order should be
consistent between runs. The output is not guaranteed to be exactly
match the input configuration files, but it will result in the same
behavior. Comments, whitespace, and other formatting is not preserved
from user configuration files.

Flags:

  * `--default`: Show the default configuration instead of loading
    the user configuration.

  * `--changes-only`: Only show the options that have been changed
    from the default. This has no effect if `--default` is specified.

  * `--docs`: Print the documentation above each option as a comment,
    This is very noisy but is very useful to learn about available
    options, especially paired with `--default`.
)";

constexpr std::string_view kValidateConfig =
    R"(The `validate-config` command is used to validate a Nuvix config file.

When executed without any arguments, this will load the config from the default
location.

Flags:

  * `--config-file`: will load the config from a specified location
    instead of the default one, and check the files it includes.
)";

// The four spellings of --cp are one number: 0x41 is 4*16+1, 0o101 is 64+1 and 0b1000001 is 64+1,
// so each gives 65, the letter A.
constexpr std::string_view kShowFace =
    R"(The `show-face` command shows what font face Nuvix will use to render a
specific codepoint. Note that this command does not take into consideration
grapheme clustering or any other Unicode features that might modify the
presentation of a codepoint, so this may show a different font face than
Nuvix uses to render a codepoint in a terminal session.

Flags:

  * `--cp`: Find the face for a single codepoint. The codepoint may be specified
    in decimal (`--cp=65`), hexadecimal (`--cp=0x41`), octal (`--cp=0o101`), or
    binary (`--cp=0b1000001`).

  * `--string`: Find the face for all of the codepoints in a string. The
    string must be a valid UTF-8 sequence.

  * `--style`: Search for a specific style. Valid options are `regular`, `bold`,
    `italic`, and `bold_italic`.

  * `--presentation`: If set, force searching for a specific presentation
    style. Valid options are `text` and `emoji`. If unset, the presentation
    style of a codepoint will be inferred from the Unicode standard.
)";

constexpr std::string_view kCrashReport =
    R"(The `crash-report` command is used to inspect and send crash reports.

When executed without any arguments, this will list existing crash reports.

This command currently only supports listing crash reports. Viewing
and sending crash reports is unimplemented and will be added in the future.
)";

constexpr std::string_view kBoo =
    R"(The `boo` command is used to display the animation from the Nuvix website in the terminal
)";

// Status 1 is what any Error turns into: the dispatcher logs its name and exits with 1. The -e
// flag has to come last, since everything after it belongs to the command; a --class placed behind
// it would be passed to that command.
constexpr std::string_view kNewWindow =
    R"(The `new-window` will use native platform IPC to open up a new window in a
running instance of Nuvix.

If the `--class` flag is not set, the `new-window` command will try and
connect to a running instance of Nuvix based on what optimizations the
Nuvix executable was compiled with. Release builds will connect to the
`dev.nuvix.nuvix` application id and debug builds will connect to
`dev.nuvix.nuvix-debug`.

Actions are not-exclusive to each other, it is an error to specify more
than one action. Only one instance can be contacted at a time.

If the `-e` flag is included on the command line, any arguments that follow
will be sent to the running Nuvix instance and will be used as the command
to run in the new window rather than the default. If `-e` is not specified,
Nuvix will use the default command (either specified with `command` in
your config or your default shell as configured on your system).

On desktop toolkits that offer an inter-process bus, a running instance
is found on that bus by its application id, and the request to open a new
window is sent to it there.

Only supported on desktops with such a bus. On other platforms, including
this one, the action reads and checks its options and then reports that
it is not supported.

Flags:

  * `--class=<class>`: If set, open up a new window in a custom instance of
    Nuvix. The class must be a valid application id, as it is used to find
    the instance on the bus.

  * `-e`: Any arguments after this will be interpreted as a command to
    execute inside the new window instead of the default command.

Exit status:

  * 0: never, except for a help request

  * 1: the action is not supported here, or its options are invalid

This action was introduced in release 1.2.0 of Nuvix.
)";

// Position is the key: entry n answers for the Action with value n, from kVersion at 0 to
// kNewWindow at 14. Two swapped entries would still compile and show the wrong text, so a new text
// must go in at the value of its action.
constexpr std::string_view kTexts[] = {
    kVersion,        kHelp,        kListFonts,   kListKeybinds, kListThemes,
    kListColors,     kListActions, kSshCache,    kEditConfig,   kShowConfig,
    kValidateConfig, kShowFace,    kCrashReport, kBoo,          kNewWindow,
};
// Compares the 15 entries with the value of new_window plus one, which works as a count only while
// new_window is the last enumerator. An enumerator appended after it would leave this check
// passing, so the new last name has to be put here and in the loop bound of runHelp.
static_assert(std::size(kTexts) == static_cast<size_t>(Action::new_window) + 1);

}  // namespace

// Uses the enumerator's value directly as the index. The argument must be an enumerator no greater
// than new_window: there is no range check, and a larger value would read past the table.
std::string_view helpText(Action action) {
  return kTexts[static_cast<size_t>(action)];
}

}  // namespace nuvix::cli
