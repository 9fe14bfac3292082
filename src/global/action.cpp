/*
 * Translates between actions and their spellings and picks the action out of the process
 * arguments. Both name tables are indexed by the numeric value of Action, and parseAction turns a
 * table position back into an action, so enum and tables must keep the same order. scanAction
 * reads the arguments once from left to right and keeps two pieces of state: whether help was
 * asked for and which action was named.
 */
#include "global/action.h"

#include <cstring>

namespace nuvix::global {
namespace {

// Entry i belongs to the action with value i: "ssh-cache" is entry 7 and Action::ssh_cache is 7.
// An enumerator inserted in the middle needs its name at the same place here and in kEnum.
constexpr std::string_view kNames[] = {
    "version",         "help",         "list-fonts",   "list-keybinds", "list-themes",
    "list-colors",     "list-actions", "ssh-cache",    "edit-config",   "show-config",
    "validate-config", "show-face",    "crash-report", "boo",           "new-window",
};

}  // namespace

std::string_view actionName(Action a) {
  return kNames[static_cast<size_t>(a)];
}

// Gives the enumerator's spelling with underscores, "list_fonts" where actionName gives
// "list-fonts". parseAction does not accept this form.
std::string_view enumName(Action a) {
  static constexpr std::string_view kEnum[] = {
      "version",         "help",         "list_fonts",   "list_keybinds", "list_themes",
      "list_colors",     "list_actions", "ssh_cache",    "edit_config",   "show_config",
      "validate_config", "show_face",    "crash_report", "boo",           "new_window",
  };
  return kEnum[static_cast<size_t>(a)];
}

// The match is exact and case-sensitive, and an empty name matches no entry.
std::optional<Action> parseAction(std::string_view name) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<Action>(i);
  return std::nullopt;
}

std::string_view errorName(ScanError e) {
  switch (e) {
    case ScanError::InvalidAction:
      return "InvalidAction";
    case ScanError::MultipleActions:
      return "MultipleActions";
  }
  // Reached only by a value outside the enumerators; it keeps the function returning a name in
  // that case too.
  return "InvalidAction";
}

Result<std::optional<Action>, ScanError> scanAction(std::span<const char* const> args) {
  using Found = std::optional<Action>;
  // Help is only remembered, not returned at once, because a later argument may still name an
  // action, ask for the version or end the scan.
  bool help = false;
  std::optional<Action> action;
  for (const char* raw : args) {
    // A string_view must not be built from a null pointer, so null entries are passed over first.
    if (raw == nullptr) continue;
    const std::string_view arg(raw);
    if (arg.empty()) continue;
    // Once an action is known, "-e" and the help flags lose their meaning: "+boo -e +help" still
    // reaches the second "+" and gives MultipleActions.
    if (action) {
      if (arg == "--version") return Found{Action::version};
      if (arg.starts_with("+")) return Err(ScanError::MultipleActions);
      continue;
    }
    if (arg == "--version") return Found{Action::version};
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    // This also drops an earlier request for help: "--help -e" yields no action.
    if (arg == "-e") return Found{};
    if (arg.starts_with("+")) {
      action = parseAction(arg.substr(1));
      // An unknown name fails on the spot, so "+nope --version" is InvalidAction and the version
      // flag is not reached.
      if (!action) return Err(ScanError::InvalidAction);
    }
  }
  // A named action wins over help, whichever came first: "--help +boo" gives boo.
  if (action) return action;
  return help ? Found{Action::help} : Found{};
}

}  // namespace nuvix::global
