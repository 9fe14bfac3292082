// The command-line actions a process can be started to run ("nuvix +version"), and the
// scan of the process arguments that finds one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::global {

enum class Action : uint8_t {
  version,
  help,
  list_fonts,
  list_keybinds,
  list_themes,
  list_colors,
  list_actions,
  ssh_cache,
  edit_config,
  show_config,
  validate_config,
  show_face,
  crash_report,
  boo,
  new_window,
};
// The name after the "+": "list-fonts".
std::string_view actionName(Action a);
std::string_view enumName(Action a);
std::optional<Action> parseAction(std::string_view name);

enum class ScanError : uint8_t { InvalidAction, MultipleActions };
std::string_view errorName(ScanError e);

// Scans every argument, the first included. "--version" ends the scan with `version`;
// "--help" and "-h" ask for help unless an action comes; "-e" ends the scan with no
// action; "+name" names an action, after which only "--version" (ending the scan with
// `version`) and another "+..." (MultipleActions) count. An unknown name, a lone "+"
// included, is InvalidAction.
Result<std::optional<Action>, ScanError> scanAction(std::span<const char* const> args);

}  // namespace nuvix::global
