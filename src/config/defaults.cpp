// The built-in contents of three keys: the default key bindings, the default
// command-palette entries and the default URL link.
#include <new>

#include "config/config.h"

namespace nuvix::config {

namespace {

// Binding texts in the order they are stored. Texts and the action strings that point
// into them are constant data.
constexpr std::string_view kDefaultBindings[] = {
    "super+shift+,=reload_config",
    "super+,=open_config",
    "copy=copy_to_clipboard:mixed",
    "paste=paste_from_clipboard",
    "performable:super+c=copy_to_clipboard:mixed",
    "super+v=paste_from_clipboard",
    "super+equal=increase_font_size:1",
    "super++=increase_font_size:1",
    "super+-=decrease_font_size:1",
    "super+0=reset_font_size",
    "super+ctrl+shift+j=write_screen_file:copy,plain",
    "super+shift+j=write_screen_file:paste,plain",
    "super+alt+shift+j=write_screen_file:open,plain",
    "performable:shift+arrow_left=adjust_selection:left",
    "performable:shift+arrow_right=adjust_selection:right",
    "performable:shift+arrow_up=adjust_selection:up",
    "performable:shift+arrow_down=adjust_selection:down",
    "performable:shift+page_up=adjust_selection:page_up",
    "performable:shift+page_down=adjust_selection:page_down",
    "performable:shift+home=adjust_selection:home",
    "performable:shift+end=adjust_selection:end",
    "ctrl+shift+tab=previous_tab",
    "ctrl+tab=next_tab",
    "super+digit_1=goto_tab:1",
    "super+1=goto_tab:1",
    "super+digit_2=goto_tab:2",
    "super+2=goto_tab:2",
    "super+digit_3=goto_tab:3",
    "super+3=goto_tab:3",
    "super+digit_4=goto_tab:4",
    "super+4=goto_tab:4",
    "super+digit_5=goto_tab:5",
    "super+5=goto_tab:5",
    "super+digit_6=goto_tab:6",
    "super+6=goto_tab:6",
    "super+digit_7=goto_tab:7",
    "super+7=goto_tab:7",
    "super+digit_8=goto_tab:8",
    "super+8=goto_tab:8",
    "super+9=last_tab",
    "super+enter=toggle_fullscreen",
    "super+shift+enter=toggle_split_zoom",
    "super+shift+p=toggle_command_palette",
    "super+q=quit",
    "performable:super+k=clear_screen",
    "super+a=select_all",
    "performable:super+shift+t=undo",
    "performable:super+z=undo",
    "performable:super+shift+z=redo",
    "super+home=scroll_to_top",
    "super+end=scroll_to_bottom",
    "super+page_up=scroll_page_up",
    "super+page_down=scroll_page_down",
    "super+shift+arrow_up=jump_to_prompt:-1",
    "super+shift+arrow_down=jump_to_prompt:1",
    "super+n=new_window",
    "super+w=close_surface",
    "super+alt+w=close_tab:this",
    "super+shift+w=close_window",
    "super+alt+shift+w=close_all_windows",
    "super+t=new_tab",
    "super+shift+bracket_left=previous_tab",
    "super+shift+bracket_right=next_tab",
    "super+d=new_split:right",
    "super+shift+d=new_split:down",
    "super+bracket_left=goto_split:previous",
    "super+bracket_right=goto_split:next",
    "super+alt+arrow_up=goto_split:up",
    "super+alt+arrow_down=goto_split:down",
    "super+alt+arrow_left=goto_split:left",
    "super+alt+arrow_right=goto_split:right",
    "super+ctrl+arrow_up=resize_split:up,10",
    "super+ctrl+arrow_down=resize_split:down,10",
    "super+ctrl+arrow_left=resize_split:left,10",
    "super+ctrl+arrow_right=resize_split:right,10",
    "super+ctrl+equal=equalize_splits",
    "super+arrow_up=jump_to_prompt:-1",
    "super+arrow_down=jump_to_prompt:1",
    "performable:super+f=start_search",
    "performable:super+shift+f=end_search",
    "performable:escape=end_search",
    "performable:super+g=navigate_search:next",
    "performable:super+shift+g=navigate_search:previous",
    "super+alt+i=inspector:toggle",
    "super+ctrl+f=toggle_fullscreen",
    "super+shift+v=paste_from_selection",
    "super+arrow_right=text:\\x05",
    "super+arrow_left=text:\\x01",
    "super+backspace=text:\\x15",
    "alt+arrow_left=esc:b",
    "alt+arrow_right=esc:f",
};
// The build fails when a row is added or dropped without changing this count. It also catches a
// lost comma: adjacent string literals are joined, so two rows would fuse into one and the size
// would be 90. In the rows with text: the doubled backslash leaves a backslash, an x and two
// digits in the text, four characters that reach parseAndPut as they are, not a control byte.
static_assert(std::size(kDefaultBindings) == 91);

// Each row is an action text, a title and a description. Rows run by title without regard to case,
// apart from the Nuvix row, and initCommands stores them in this order. A description spread over
// two lines is one string, so the space that ends its first piece has to stay or two words run
// together. The hex escapes in the Nuvix row become bytes at compile time, unlike the doubled
// backslashes in the bindings; such an escape also swallows hex digits that follow it, so further
// text needs a literal of its own.
constexpr DefaultCommand kDefaultCommands[] = {
    {"prompt_tab_title", "Change Tab Title...", "Prompt for a new title for the current tab."},
    {"prompt_surface_title", "Change Terminal Title...",
     "Prompt for a new title for the current terminal."},
    {"check_for_updates", "Check for Updates", "Check for updates to the application."},
    {"clear_screen", "Clear Screen", "Clear the screen and scrollback."},
    {"close_all_windows", "Close All Windows", "Close all windows."},
    {"close_tab:other", "Close Other Tabs",
     "Close all tabs in this window except the current one."},
    {"close_tab:this", "Close Tab", "Close the current tab."},
    {"close_tab:right", "Close Tabs to the Right",
     "Close all tabs to the right of the current one."},
    {"close_surface", "Close Terminal", "Close the current terminal."},
    {"close_window", "Close Window", "Close the current window."},
    {"write_screen_file:copy,vt", "Copy Screen as ANSI Sequences to Temporary File and Copy Path",
     "Copy the screen contents as ANSI escape sequences to a temporary file and copy the path to "
     "the clipboard."},
    {"write_screen_file:open,vt", "Copy Screen as ANSI Sequences to Temporary File and Open",
     "Copy the screen contents as ANSI escape sequences to a temporary file and open it."},
    {"write_screen_file:paste,vt", "Copy Screen as ANSI Sequences to Temporary File and Paste Path",
     "Copy the screen contents as ANSI escape sequences to a temporary file and paste the path "
     "to the file."},
    {"write_screen_file:copy,html", "Copy Screen as HTML to Temporary File and Copy Path",
     "Copy the screen contents as HTML to a temporary file and copy the path to the clipboard."},
    {"write_screen_file:open,html", "Copy Screen as HTML to Temporary File and Open",
     "Copy the screen contents as HTML to a temporary file and open it."},
    {"write_screen_file:paste,html", "Copy Screen as HTML to Temporary File and Paste Path",
     "Copy the screen contents as HTML to a temporary file and paste the path to the file."},
    {"write_screen_file:copy,plain", "Copy Screen to Temporary File and Copy Path",
     "Copy the screen contents to a temporary file and copy the path to the clipboard."},
    {"write_screen_file:open,plain", "Copy Screen to Temporary File and Open",
     "Copy the screen contents to a temporary file and open it."},
    {"write_screen_file:paste,plain", "Copy Screen to Temporary File and Paste Path",
     "Copy the screen contents to a temporary file and paste the path to the file."},
    {"copy_to_clipboard:vt", "Copy Selection as ANSI Sequences to Clipboard",
     "Copy the selected text as ANSI escape sequences to the clipboard."},
    {"write_selection_file:copy,vt",
     "Copy Selection as ANSI Sequences to Temporary File and Copy Path",
     "Copy the selection contents as ANSI escape sequences to a temporary file and copy the path "
     "to the clipboard."},
    {"write_selection_file:open,vt", "Copy Selection as ANSI Sequences to Temporary File and Open",
     "Copy the selection contents as ANSI escape sequences to a temporary file and open it."},
    {"write_selection_file:paste,vt",
     "Copy Selection as ANSI Sequences to Temporary File and Paste Path",
     "Copy the selection contents as ANSI escape sequences to a temporary file and paste the "
     "path to the file."},
    {"copy_to_clipboard:html", "Copy Selection as HTML to Clipboard",
     "Copy the selected text as HTML to the clipboard."},
    {"write_selection_file:copy,html", "Copy Selection as HTML to Temporary File and Copy Path",
     "Copy the selection contents as HTML to a temporary file and copy the path to the "
     "clipboard."},
    {"write_selection_file:open,html", "Copy Selection as HTML to Temporary File and Open",
     "Copy the selection contents as HTML to a temporary file and open it."},
    {"write_selection_file:paste,html", "Copy Selection as HTML to Temporary File and Paste Path",
     "Copy the selection contents as HTML to a temporary file and paste the path to the file."},
    {"copy_to_clipboard:plain", "Copy Selection as Plain Text to Clipboard",
     "Copy the selected text as plain text to the clipboard."},
    {"write_selection_file:copy,plain", "Copy Selection to Temporary File and Copy Path",
     "Copy the selection contents to a temporary file and copy the path to the clipboard."},
    {"write_selection_file:open,plain", "Copy Selection to Temporary File and Open",
     "Copy the selection contents to a temporary file and open it."},
    {"write_selection_file:paste,plain", "Copy Selection to Temporary File and Paste Path",
     "Copy the selection contents to a temporary file and paste the path to the file."},
    {"copy_title_to_clipboard", "Copy Terminal Title to Clipboard",
     "Copy the terminal title to the clipboard. If the terminal title is not set this has no "
     "effect."},
    {"copy_to_clipboard:mixed", "Copy to Clipboard",
     "Copy the selected text to the clipboard in both plain and styled formats."},
    {"copy_url_to_clipboard", "Copy URL to Clipboard",
     "Copy the URL under the cursor to the clipboard."},
    {"decrease_font_size:1", "Decrease Font Size", "Decrease the font size by 1 point."},
    {"end_search", "End Search", "End the current search if any and hide any GUI elements."},
    {"equalize_splits", "Equalize Splits", "Equalize the size of all splits."},
    {"goto_split:down", "Focus Split: Down", "Focus the split below, if it exists."},
    {"goto_split:left", "Focus Split: Left", "Focus the split to the left, if it exists."},
    {"goto_split:next", "Focus Split: Next", "Focus the next split, if any."},
    {"goto_split:previous", "Focus Split: Previous", "Focus the previous split, if any."},
    {"goto_split:right", "Focus Split: Right", "Focus the split to the right, if it exists."},
    {"goto_split:up", "Focus Split: Up", "Focus the split above, if it exists."},
    {"goto_window:next", "Focus Window: Next", "Focus the next window, if any."},
    {"goto_window:previous", "Focus Window: Previous", "Focus the previous window, if any."},
    {"text:\xe2\x9c\xa8", "Nuvix", "Put a little Nuvix in your terminal."},
    {"increase_font_size:1", "Increase Font Size", "Increase the font size by 1 point."},
    {"move_tab:-1", "Move Tab Left", "Move the current tab to the left."},
    {"move_tab:1", "Move Tab Right", "Move the current tab to the right."},
    {"new_tab", "New Tab", "Open a new tab."},
    {"new_window", "New Window", "Open a new window."},
    {"navigate_search:next", "Next Search Result", "Navigate to the next search result, if any."},
    {"open_config", "Open Config", "Open the config file."},
    {"paste_from_clipboard", "Paste from Clipboard", "Paste the contents of the clipboard."},
    {"paste_from_selection", "Paste from Selection",
     "Paste the contents of the selection clipboard."},
    {"navigate_search:previous", "Previous Search Result",
     "Navigate to the previous search result, if any."},
    {"quit", "Quit", "Quit the application."},
    {"redo", "Redo", "Redo the last undone action."},
    {"reload_config", "Reload Config", "Reload the config file."},
    {"reset_font_size", "Reset Font Size", "Reset the font size to the configured size."},
    {"reset", "Reset Terminal", "Reset the terminal to a clean state."},
    {"reset_window_size", "Reset Window Size", "Reset the window to its default size."},
    {"scroll_page_down", "Scroll Page Down", "Scroll the screen down by one page."},
    {"scroll_page_up", "Scroll Page Up", "Scroll the screen up by one page."},
    {"scroll_to_bottom", "Scroll to Bottom", "Scroll to the bottom of the screen."},
    {"scroll_to_selection", "Scroll to Selection", "Scroll to the selected text."},
    {"scroll_to_top", "Scroll to Top", "Scroll to the top of the screen."},
    {"select_all", "Select All", "Select all text on the screen."},
    {"show_on_screen_keyboard", "Show On-Screen Keyboard",
     "Show the on-screen keyboard if present."},
    {"show_gtk_inspector", "Show the GTK Inspector", "Show the GTK inspector."},
    {"new_split:down", "Split Down", "Split the terminal down."},
    {"new_split:left", "Split Left", "Split the terminal to the left."},
    {"new_split:right", "Split Right", "Split the terminal to the right."},
    {"new_split:up", "Split Up", "Split the terminal up."},
    {"start_search", "Start Search", "Start a search if one isn't already active."},
    {"toggle_background_opacity", "Toggle Background Opacity",
     "Toggle the background opacity of a window that started transparent."},
    {"toggle_window_float_on_top", "Toggle Float on Top",
     "Toggle whether the window floats on top of other windows."},
    {"toggle_fullscreen", "Toggle Fullscreen", "Toggle the fullscreen state of the window."},
    {"inspector:toggle", "Toggle Inspector", "Toggle the terminal inspector."},
    {"toggle_maximize", "Toggle Maximize", "Toggle the maximized state of the window."},
    {"toggle_mouse_reporting", "Toggle Mouse Reporting",
     "Toggle whether mouse events are reported."},
    {"toggle_readonly", "Toggle Read-Only Mode", "Toggle whether the terminal accepts input."},
    {"toggle_secure_input", "Toggle Secure Input", "Toggle secure keyboard input."},
    {"toggle_split_zoom", "Toggle Split Zoom", "Toggle the zoom state of the current split."},
    {"toggle_tab_overview", "Toggle Tab Overview", "Toggle the tab overview."},
    {"toggle_window_decorations", "Toggle Window Decorations", "Toggle the window decorations."},
    {"undo", "Undo", "Undo the last action."},
};
// Rows here are braced groups, so a lost comma does not compile anyway; the count catches a row
// added or removed by accident and has to change together with the table.
static_assert(std::size(kDefaultCommands) == 87);

}  // namespace

// Gives the rows with the action still as text, where initCommands parses it. The span refers to
// the constant array above, so it takes no memory, cannot fail and stays valid for the whole run
// of the program.
std::span<const DefaultCommand> defaultCommands() {
  return kDefaultCommands;
}

// Two alternatives, tried in this order. The first wants a scheme, then a bracketed host or a run
// of URL characters in which a pair such as (b) may follow; a match may not end in a comma or dot,
// so "tel:123." gives tel:123. The second wants ../, ./ or / and then a path. If the first run of
// that path contains a dot, text after a space is taken only up to a slash or dot: "./a.txt b"
// gives ./a.txt, while "./a b" matches whole.
const std::string_view kDefaultLinkRegex =
    R"re((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+(?:[:0-9a-fA-F]*)+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]+(?:[\(\[]\w*[\)\]])?)+(?<![,.])|(?:\.\.\/|\.\/|\/)(?:(?=[\w\-.~:\/?#@!$&*+,;=%]*\.)[\w\-.~:\/?#@!$&*+,;=%]+(?: [\w\-.~:\/?#@!$&*+,;=%]*[\/.])*(?: +(?= *$))?|(?![\w\-.~:\/?#@!$&*+,;=%]*\.)[\w\-.~:\/?#@!$&*+,;=%]+(?: [\w\-.~:\/?#@!$&*+,;=%]+)*(?: +(?= *$))?))re";

// Puts the built-in bindings in place of whatever keybinds holds; resetField calls it when the key
// gets an empty value. It works on the record itself, not on a copy: an error while storing
// returns at once, with the tables and earlier bindings already cleared and the rows before the
// failing one stored. Callers have to check the result before relying on the set.
Result<void, Error> initKeybinds(Arena& arena, Keybinds& keybinds) {
  keybinds.tables.clear();
  // A null set means the record has none yet, so one is built in the arena. Otherwise the set is
  // reused: a later reset takes no new block for the object and the pointer in keybinds stays the
  // same.
  if (keybinds.set == nullptr) {
    void* mem = arena.alloc(sizeof(input::Binding::Set), alignof(input::Binding::Set));
    if (mem == nullptr) return Err(Error::OutOfMemory);
    // Placement new, since the arena hands out raw bytes of the requested size and alignment. The
    // set lives in that memory and is given the arena's address as well, so it must not be used
    // once the arena is gone.
    keybinds.set = new (mem) input::Binding::Set(&arena);
  } else {
    // Bindings put in since the last fill go away here; without this the defaults would be added
    // to them instead of replacing them.
    keybinds.set->clear();
  }
  for (std::string_view text : kDefaultBindings) {
    // Trigger and action arrive as one text. Rows go in one at a time in table order, so where two
    // give the same action, such as super+digit_1 and super+1 for goto_tab:1, the digit row is put
    // first.
    auto r = keybinds.set->parseAndPut(text);
    // The set reports errors of its own type, so they are translated: OutOfMemory keeps its
    // meaning and every other error becomes InvalidFormat.
    if (!r) {
      // The table above is fixed: only memory can run out.
      return Err(r.error() == input::Binding::Error::OutOfMemory ? Error::OutOfMemory
                                                                 : Error::InvalidFormat);
    }
  }
  return ok();
}

// Replaces the palette entries with the built-in ones, all or nothing. The entries are built in a
// local list and assigned at the end, so an error on, say, row 40 leaves commands as it was;
// initKeybinds differs, as it changes the record while it works. Arena memory taken for an
// unfinished list is not given back here.
Result<void, Error> initCommands(Arena& arena, RepeatableCommand& commands) {
  RepeatableCommand fresh;
  for (const auto& c : kDefaultCommands) {
    // An action's strings may point into the text it was parsed from, so that text has to last as
    // long as the entry; the rows here are constants and do.
    auto action = input::Binding::Action::parse(c.action);
    if (!action) return Err(Error::InvalidFormat);  // the table above always parses
    // The arena supplies the list's storage. Title and description are handed over as they stand
    // in the table, with no copy made here.
    if (!fresh.list.append(arena, input::Command{*action, c.title, c.description}))
      return Err(Error::OutOfMemory);
  }
  // The only write to commands, reached once every row has been parsed and stored. Entries it held
  // before are replaced, not added to.
  commands = fresh;
  return ok();
}

// Adds the built-in link behind whatever links already holds. Unlike the two functions above it
// neither clears the list nor looks for an existing copy, so a second call on the same list
// appends the link again.
Result<void, Error> appendDefaultLink(Arena& arena, RepeatableLink& links) {
  // The pattern is a constant with static storage, so the link can refer to it without a copy in
  // the arena.
  const Link link{kDefaultLinkRegex, Link::Action::open, Link::Highlight::hover_mods,
                  input::mods::super};
  if (!links.list.append(arena, link)) return Err(Error::OutOfMemory);
  return ok();
}

}  // namespace nuvix::config
