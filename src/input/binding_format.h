// Binding sets as configuration text: one "trigger=action" text per binding, in a
// fixed order of the triggers, with the binding's flags as the prefixes that set them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/binding.h"

namespace nuvix::input {

// The action as the configuration reads it back: its name and parameter, a text
// parameter as stored (its escapes are read when the action runs), with line feeds,
// carriage returns and other control bytes written as escapes so the text stays on
// one line.
void formatStoredAction(std::string& out, const Binding::Action& action);

// "global:", "all:", "unconsumed:", "performable:" for the flags that differ from a
// plain binding.
void formatFlags(std::string& out, const Binding::Flags& flags);

// The order of triggers in written sets: key kind, then key, then modifiers.
bool triggerLess(const Binding::Trigger& a, const Binding::Trigger& b);

// The entries of a set in trigger order.
std::vector<std::pair<const Binding::Trigger*, const Binding::Set::Value*>> sortedEntries(
    const Binding::Set& set);

// One binding of a set: its full text after `prefix` (flags, trigger chain joined by
// ">", "=", action) and, for a single-step binding, its action.
struct BindingText {
  std::string text;
  const Binding::Action* action = nullptr;  // null for a sequence
};

// Calls `each` for every binding of the entry (a sequence gives one per leaf), in
// trigger order. `prefix` is written before the trigger chain (a key table's "name/").
void forEachBinding(std::string_view prefix, const Binding::Trigger& trigger,
                    const Binding::Set::Value& value,
                    const std::function<void(const BindingText&)>& each);

}  // namespace nuvix::input
