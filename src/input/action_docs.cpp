// The documentation of every key-binding action, in the order of the action tags.
#include "input/action_docs.h"

namespace nuvix::input {

namespace {

// clang-format off
constexpr ActionDoc kActionDocs[] = {
    {"ignore",
     "Ignore this key combination.\n"
     "\n"
     "Nuvix will not process this combination nor forward it to the child\n"
     "process within the terminal, but it may still be processed by the OS or\n"
     "other applications."},
    {"unbind",
     "Unbind a previously bound key binding.\n"
     "\n"
     "This cannot unbind bindings that were not bound by Nuvix or the user\n"
     "(e.g. bindings set by the OS or some other application)."},
    {"csi",
     "Send a CSI sequence.\n"
     "\n"
     "The value should be the CSI sequence without the CSI header (`ESC [` or\n"
     "`\\x9b`).\n"
     "\n"
     "For example, `csi:0m` can be used to reset all styles of the current text."},
    {"esc",
     "Send an `ESC` sequence."},
    {"text",
     "Send the specified text.\n"
     "\n"
     "Uses the string escapes of the configuration syntax (`\\n`, `\\t`, `\\xHH`,\n"
     "...). If the text is invalid (i.e. contains an invalid escape sequence),\n"
     "the binding is rejected when the configuration is loaded.\n"
     "\n"
     "For example, `text:\\xF0\\x9F\\x91\\xBB` will send the ghost emoji."},
    {"cursor_key",
     "Send data to the terminal as a cursor key: the normal form, or the\n"
     "application form while cursor key application mode is on.\n"
     "\n"
     "This action cannot be given in a configuration file; it exists for the\n"
     "core's own default bindings."},
    {"reset",
     "Reset the terminal.\n"
     "\n"
     "This can fix a lot of issues when a running program puts the terminal into\n"
     "a broken state, equivalent to running the `reset` command.\n"
     "\n"
     "If you do this while in a TUI program such as vim, this may break the\n"
     "program. If you do this while in a shell, you may have to press enter after\n"
     "to get a new prompt."},
    {"copy_to_clipboard",
     "Copy the selected text to the clipboard.\n"
     "\n"
     "The parameter selects the format: `plain` copies the text alone, `vt`\n"
     "copies it with the escape sequences of its styles, `html` copies it as\n"
     "styled HTML, and `mixed` copies plain text and HTML together."},
    {"paste_from_clipboard",
     "Paste the contents of the system clipboard."},
    {"paste_from_selection",
     "Paste the contents of the selection clipboard."},
    {"copy_url_to_clipboard",
     "Copy the URL under the cursor to the clipboard. If there is no URL under\n"
     "the cursor, this does nothing."},
    {"copy_title_to_clipboard",
     "Copy the terminal title to the clipboard. If the terminal title is not set\n"
     "or empty, this does nothing."},
    {"increase_font_size",
     "Increase the font size by the specified amount in points (pt).\n"
     "\n"
     "For example, `increase_font_size:1.5` will increase the font size\n"
     "by 1.5 points."},
    {"decrease_font_size",
     "Decrease the font size by the specified amount in points (pt).\n"
     "\n"
     "For example, `decrease_font_size:1.5` will decrease the font size\n"
     "by 1.5 points."},
    {"reset_font_size",
     "Reset the font size to the original configured size."},
    {"set_font_size",
     "Set the font size to the specified size in points (pt).\n"
     "\n"
     "For example, `set_font_size:14.5` will set the font size\n"
     "to 14.5 points."},
    {"search",
     "Start a search for the given text. If the text is empty, this ends the\n"
     "search."},
    {"navigate_search",
     "Navigate the search results: `previous` or `next` match."},
    {"start_search",
     "Start a search if it isn't started already. This doesn't set any search\n"
     "terms, but opens the search interface if there is one."},
    {"end_search",
     "End the current search if any and hide any search interface."},
    {"clear_screen",
     "Clear the screen and all scrollback."},
    {"select_all",
     "Select all text on the screen."},
    {"scroll_to_top",
     "Scroll to the top of the screen."},
    {"scroll_to_bottom",
     "Scroll to the bottom of the screen."},
    {"scroll_to_selection",
     "Scroll to the selected text."},
    {"scroll_to_row",
     "Scroll to the given absolute row in the screen with 0 being the first row."},
    {"scroll_page_up",
     "Scroll the screen up by one page."},
    {"scroll_page_down",
     "Scroll the screen down by one page."},
    {"scroll_page_fractional",
     "Scroll the screen by the specified fraction of a page.\n"
     "\n"
     "Positive values scroll downwards, and negative values scroll upwards.\n"
     "\n"
     "For example, `scroll_page_fractional:0.5` would scroll the screen\n"
     "downwards by half a page, while `scroll_page_fractional:-1.5` would\n"
     "scroll it upwards by one and a half pages."},
    {"scroll_page_lines",
     "Scroll the screen by the specified amount of lines.\n"
     "\n"
     "Positive values scroll downwards, and negative values scroll upwards.\n"
     "\n"
     "For example, `scroll_page_lines:3` would scroll the screen downwards\n"
     "by 3 lines, while `scroll_page_lines:-10` would scroll it upwards by 10\n"
     "lines."},
    {"adjust_selection",
     "Adjust the current selection in the given direction or position,\n"
     "relative to the cursor.\n"
     "\n"
     "WARNING: This does not create a new selection, and does nothing when\n"
     "there currently isn't one.\n"
     "\n"
     "Valid arguments are:\n"
     "\n"
     "  - `left`, `right`\n"
     "\n"
     "    Adjust the selection one cell to the left or right respectively.\n"
     "\n"
     "  - `up`, `down`\n"
     "\n"
     "    Adjust the selection one line upwards or downwards respectively.\n"
     "\n"
     "  - `page_up`, `page_down`\n"
     "\n"
     "    Adjust the selection one page upwards or downwards respectively.\n"
     "\n"
     "  - `home`, `end`\n"
     "\n"
     "    Adjust the selection to the top-left or the bottom-right corner\n"
     "    of the screen respectively.\n"
     "\n"
     "  - `beginning_of_line`, `end_of_line`\n"
     "\n"
     "    Adjust the selection to the beginning or the end of the line\n"
     "    respectively.\n"
     ""},
    {"jump_to_prompt",
     "Jump the viewport forward or back by the given number of prompts.\n"
     "\n"
     "Requires shell integration.\n"
     "\n"
     "Positive values scroll downwards, and negative values scroll upwards."},
    {"write_scrollback_file",
     "Write the entire scrollback into a temporary file with the specified\n"
     "action. The action determines what to do with the filepath.\n"
     "\n"
     "Valid actions are:\n"
     "\n"
     "  - `copy`\n"
     "\n"
     "    Copy the file path into the clipboard.\n"
     "\n"
     "  - `paste`\n"
     "\n"
     "    Paste the file path into the terminal.\n"
     "\n"
     "  - `open`\n"
     "\n"
     "    Open the file in the default OS editor for text files.\n"
     "\n"
     "The default OS editor is determined by using `open` on macOS\n"
     "and `xdg-open` on Linux.\n"
     "\n"
     "An optional second parameter, `plain`, `vt` or `html`, selects the\n"
     "format of the file.\n"
     ""},
    {"write_screen_file",
     "Write the contents of the screen into a temporary file with the\n"
     "specified action.\n"
     "\n"
     "See `write_scrollback_file` for possible actions."},
    {"write_selection_file",
     "Write the currently selected text into a temporary file with the\n"
     "specified action.\n"
     "\n"
     "See `write_scrollback_file` for possible actions.\n"
     "\n"
     "Does nothing when no text is selected."},
    {"new_window",
     "Open a new window.\n"
     "\n"
     "If the application isn't currently focused,\n"
     "this will bring it to the front."},
    {"new_tab",
     "Open a new tab."},
    {"previous_tab",
     "Go to the previous tab."},
    {"next_tab",
     "Go to the next tab."},
    {"last_tab",
     "Go to the last tab."},
    {"goto_tab",
     "Go to the tab with the specific index, starting from 1.\n"
     "\n"
     "If the tab number is higher than the number of tabs,\n"
     "this will go to the last tab."},
    {"move_tab",
     "Moves a tab by a relative offset.\n"
     "\n"
     "Positive values move the tab forwards, and negative values move it\n"
     "backwards. If the new position is out of bounds, it is wrapped around\n"
     "cyclically within the tab list.\n"
     "\n"
     "For example, `move_tab:1` moves the tab one position forwards, and if it\n"
     "was already the last tab in the list, it wraps around and becomes the\n"
     "first tab in the list. Likewise, `move_tab:-1` moves the tab one position\n"
     "backwards, and if it was the first tab, then it will become the last tab."},
    {"toggle_tab_overview",
     "Toggle the tab overview.\n"
     "\n"
     "This is only supported on Linux and when the system's libadwaita\n"
     "version is 1.4 or newer. The current libadwaita version can be\n"
     "found by running `nuvix +version`."},
    {"prompt_surface_title",
     "Change the title of the current focused surface via a pop-up prompt."},
    {"prompt_tab_title",
     "Change the title of the current tab/window via a pop-up prompt."},
    {"new_split",
     "Create a new split in the specified direction.\n"
     "\n"
     "Valid arguments:\n"
     "\n"
     "  - `right`, `down`, `left`, `up`\n"
     "\n"
     "    Creates a new split in the corresponding direction.\n"
     "\n"
     "  - `auto`\n"
     "\n"
     "    Creates a new split along the larger direction.\n"
     "    For example, if the parent split is currently wider than it is tall,\n"
     "    then a left-right split would be created, and vice versa.\n"
     ""},
    {"goto_split",
     "Focus on a split either in the specified direction (`right`, `down`,\n"
     "`left` and `up`), or in the adjacent split in the order of creation\n"
     "(`previous` and `next`)."},
    {"goto_window",
     "Focus on either the previous window or the next one (`previous`, `next`)."},
    {"toggle_split_zoom",
     "Zoom in or out of the current split.\n"
     "\n"
     "When a split is zoomed into, it will take up the entire space in\n"
     "the current tab, hiding other splits. The other splits can still be\n"
     "navigated to via `goto_split`."},
    {"toggle_readonly",
     "Toggle read-only mode for the current surface.\n"
     "\n"
     "When a surface is read-only, keyboard and mouse input that would be\n"
     "sent to the running program is ignored. Selection and copying still\n"
     "work."},
    {"resize_split",
     "Resize the current split in the specified direction and amount in pixels.\n"
     "The two arguments should be joined with a comma (`,`),\n"
     "like in `resize_split:up,10`."},
    {"equalize_splits",
     "Equalize the size of all splits in the current window."},
    {"reset_window_size",
     "Reset the window to the default size. The \"default size\" is the\n"
     "size that a new window would be created with. This has no effect\n"
     "if the window is fullscreen.\n"
     "\n"
     "Only implemented on macOS."},
    {"inspector",
     "Control the visibility of the terminal inspector.\n"
     "\n"
     "Valid arguments: `toggle`, `show`, `hide`."},
    {"show_gtk_inspector",
     "Show the GTK inspector.\n"
     "\n"
     "Has no effect on macOS."},
    {"show_on_screen_keyboard",
     "Show the on-screen keyboard if one is present.\n"
     "\n"
     "Only implemented on platforms that have an on-screen keyboard."},
    {"open_config",
     "Open the configuration file in the default OS editor.\n"
     "\n"
     "If your default OS editor isn't configured then this will fail.\n"
     "Currently, any failures to open the configuration will show up only in\n"
     "the logs."},
    {"reload_config",
     "Reload the configuration.\n"
     "\n"
     "The exact meaning depends on the app runtime in use, but this usually\n"
     "involves re-reading the configuration file and applying any changes.\n"
     "Note that not all changes can be applied at runtime."},
    {"close_surface",
     "Close the current \"surface\", whether that is a window, tab, split, etc.\n"
     "\n"
     "This might trigger a close confirmation popup, depending on the value\n"
     "of the `confirm-close-surface` configuration setting."},
    {"close_tab",
     "Close the current tab and all splits therein, or close all tabs and\n"
     "splits other than the current tab, or close every tab to the right of\n"
     "the current one, depending on the mode (`this`, `other`, `right`).\n"
     "\n"
     "If the mode is not specified, defaults to closing the current tab.\n"
     "\n"
     "This might trigger a close confirmation popup, depending on the value\n"
     "of the `confirm-close-surface` configuration setting."},
    {"close_window",
     "Close the current window and all tabs and splits therein.\n"
     "\n"
     "This might trigger a close confirmation popup, depending on the value\n"
     "of the `confirm-close-surface` configuration setting."},
    {"close_all_windows",
     "Close all windows.\n"
     "\n"
     "WARNING: This action has been deprecated and has no effect on either Linux\n"
     "or macOS. Use `quit` instead to close all windows and quit Nuvix."},
    {"toggle_maximize",
     "Maximize or unmaximize the current window.\n"
     "\n"
     "This has no effect on macOS as it does not have the concept of\n"
     "maximized windows."},
    {"toggle_fullscreen",
     "Fullscreen or unfullscreen the current window."},
    {"toggle_window_decorations",
     "Toggle window decorations (titlebar, buttons, etc.) for the current window.\n"
     "\n"
     "Only implemented on Linux."},
    {"toggle_window_float_on_top",
     "Toggle whether the terminal window should always float on top of other\n"
     "windows even when unfocused.\n"
     "\n"
     "Terminal windows always start as normal (not float-on-top) windows.\n"
     "\n"
     "Only implemented on macOS."},
    {"toggle_secure_input",
     "Toggle secure input mode.\n"
     "\n"
     "This is used to prevent apps from monitoring your keyboard input\n"
     "when entering passwords or other sensitive information.\n"
     "\n"
     "This applies to the entire application, not just the focused\n"
     "terminal. You must toggle it off to disable it, or quit Nuvix.\n"
     "\n"
     "Only implemented on macOS, as this uses a built-in system API."},
    {"toggle_mouse_reporting",
     "Toggle mouse reporting on or off.\n"
     "\n"
     "When off, mouse events are not reported to the running program, even\n"
     "when it asked for them, so that selection works as it does in a shell."},
    {"toggle_command_palette",
     "Toggle the command palette.\n"
     "\n"
     "The command palette is a popup that lets you see what actions\n"
     "you can perform, their associated keybindings (if any), a search bar\n"
     "to filter the actions, and the ability to then execute the action.\n"
     "\n"
     "This requires libadwaita 1.5 or newer on Linux. The current version\n"
     "can be found by running `nuvix +version`."},
    {"toggle_quick_terminal",
     "Toggle the quick terminal.\n"
     "\n"
     "The quick terminal, also known as the \"Quake-style\" or drop-down\n"
     "terminal, is a terminal window that appears on demand from a keybinding,\n"
     "often sliding in from a specific edge of the screen.\n"
     "\n"
     "This is useful for quick access to a terminal without having to open a\n"
     "new window or tab, for example to run a single command and dismiss the\n"
     "terminal again.\n"
     "\n"
     "The terminal state is preserved between appearances, so showing the quick\n"
     "terminal after it was already hidden would show the same session again\n"
     "instead of creating a new one.\n"
     "\n"
     "As quick terminals are often toggled from other applications, it is\n"
     "advisable to pair this action with a global keybinding, so that the quick\n"
     "terminal can be summoned from any application:\n"
     "\n"
     "    keybind = global:ctrl+grave_accent=toggle_quick_terminal\n"
     "\n"
     "The position and size of the quick terminal follow the configuration\n"
     "keys `quick-terminal-position` and `quick-terminal-size`; which screen\n"
     "it appears on follows `quick-terminal-screen`. Whether it hides when it\n"
     "loses focus follows `quick-terminal-autohide`, and how long its sliding\n"
     "animation lasts follows `quick-terminal-animation-duration`.\n"
     "\n"
     "Several notes about the quick terminal:\n"
     "\n"
     "  - Only one quick terminal exists per application. Toggling it from\n"
     "    any window shows or hides the same terminal.\n"
     "\n"
     "  - The quick terminal does not appear in the list of windows or tabs.\n"
     "    It cannot be split, and it is not restored with the window state.\n"
     "\n"
     "  - Closing the last surface of the quick terminal destroys it; the\n"
     "    next toggle creates a new one with a fresh session.\n"
     "\n"
     "  - Configuration changes that affect its position or size take effect\n"
     "    the next time it is shown.\n"
     "\n"
     "See the various configurations for the quick terminal in the\n"
     "configuration file reference for more information.\n"
     "\n"
     "Supported on macOS and some desktop environments on Linux, namely\n"
     "those that support the `wlr-layer-shell` Wayland protocol (i.e. most\n"
     "wlroots-based compositors and KDE Plasma).\n"
     "\n"
     "On macOS, a global keybinding requires the accessibility permission,\n"
     "which the system asks for the first time such a binding is configured.\n"
     "Without it, the binding works only while Nuvix is focused."},
    {"toggle_visibility",
     "Show or hide all windows. If all windows become shown, we also ensure\n"
     "Nuvix becomes focused. When hiding all windows, focus is yielded\n"
     "to the next application as determined by the OS.\n"
     "\n"
     "Note: When the focused surface is fullscreen, this method does nothing.\n"
     "\n"
     "Only implemented on macOS."},
    {"toggle_background_opacity",
     "Toggle the background opacity of the window between the configured\n"
     "`background-opacity` and fully opaque.\n"
     "\n"
     "This has no effect when `background-opacity` is already 1."},
    {"check_for_updates",
     "Check for updates.\n"
     "\n"
     "Only implemented on macOS."},
    {"undo",
     "Undo the last undoable action for the focused surface or terminal,\n"
     "if possible. This can undo actions such as closing tabs or\n"
     "windows.\n"
     "\n"
     "Not every action in Nuvix can be undone or redone. The list\n"
     "of actions support undo/redo is currently limited to:\n"
     "\n"
     "  - New window, close window\n"
     "  - New tab, close tab\n"
     "  - New split, close split\n"
     "\n"
     "All actions are only undoable/redoable for a limited time.\n"
     "For example, restoring a closed split can only be done for\n"
     "some number of seconds since the split was closed. The exact\n"
     "amount is configured with the `undo-timeout` configuration settings.\n"
     "\n"
     "The undo stack is global to the application. If you close\n"
     "multiple windows, tabs, or splits, undo will restore them in\n"
     "the reverse order they were closed.\n"
     "\n"
     "Only implemented on macOS."},
    {"redo",
     "Redo the last undoable action for the focused surface or terminal,\n"
     "if possible. See \"undo\" for more details on what can and cannot\n"
     "be undone or redone.\n"
     "\n"
     "Only implemented on macOS."},
    {"activate_key_table",
     "Activate a named key table (see `keybind` configuration documentation).\n"
     "The named key table will remain active until `deactivate_key_table`\n"
     "is called.\n"
     "\n"
     "Key tables stack: activating a table while another is active puts the\n"
     "new one on top, and its bindings are looked up first."},
    {"activate_key_table_once",
     "Activate a named key table for exactly one key press: the table is\n"
     "deactivated again after the next binding of it has been performed, or\n"
     "when a key that the table does not bind is pressed."},
    {"deactivate_key_table",
     "Deactivate the most recently activated key table, if any."},
    {"deactivate_all_key_tables",
     "Deactivate all active key tables."},
    {"quit",
     "Quit Nuvix."},
    {"crash",
     "Crash Nuvix in the desired thread for the focused surface.\n"
     "\n"
     "WARNING: This is a hard crash (panic) and data can be lost.\n"
     "\n"
     "The purpose of this action is to test crash handling. For some\n"
     "users, it may be useful to test crash reporting functionality in\n"
     "order to determine if it all works as expected.\n"
     "\n"
     "The value determines the crash location:\n"
     "\n"
     "  - `main` - crash on the main (GUI) thread.\n"
     "  - `io` - crash on the IO thread for the focused surface.\n"
     "  - `render` - crash on the render thread for the focused surface.\n"
     ""},
};
// clang-format on
static_assert(std::size(kActionDocs) == Binding::Action::kCount);

}  // namespace

// Returns a view of the constant table, so nothing is copied and the span stays valid for the
// whole run of the process. A reader can pair an entry with an action by position, "ignore" being
// entry 0. The static_assert catches a missing or surplus entry but not two that are swapped, so a
// new action's text must go in at the place of its tag. Line breaks are part of the texts, and
// some, such as the one for "adjust_selection", end in a newline while others do not, so code that
// prints them must cope with both.
std::span<const ActionDoc> actionDocs() {
  return kActionDocs;
}

}  // namespace nuvix::input
