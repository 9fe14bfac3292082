/*
 * Turns binding sets back into configuration text. forEachBinding starts a chain with the entry's
 * trigger, and walk extends it through nested sets until it reaches leaves, where flags, chain and
 * action are joined into one text for the callback. Each level is visited through sortedEntries,
 * because the sets are hash maps with no fixed order of their own.
 */
#include "input/binding_format.h"

#include <algorithm>

namespace nuvix::input {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Backslashes pass through unchanged, so escapes already in the stored text survive as written. A
// raw 0x1B byte becomes \x1b.
void appendStored(std::string& out, std::string_view s) {
  for (char ch : s) {
    const auto byte = static_cast<uint8_t>(ch);
    if (byte == '\n') {
      out.append("\\n");
    } else if (byte == '\r') {
      out.append("\\r");
    } else if (byte < 0x20 || byte == 0x7F) {
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

}  // namespace

void formatStoredAction(std::string& out, const Binding::Action& action) {
  const Binding::Action::Param kind = Binding::Action::paramOf(action.tag);
  // Action::format escapes strings itself, so the two text kinds bypass it and keep their stored
  // escapes.
  if (kind != Binding::Action::Param::string && kind != Binding::Action::Param::cursor_key) {
    action.format(out);
    return;
  }
  out.append(Binding::Action::name(action.tag)).push_back(':');
  appendStored(out, action.str);
  if (kind == Binding::Action::Param::cursor_key) {
    out.push_back(',');
    appendStored(out, action.str2);
  }
}

void formatFlags(std::string& out, const Binding::Flags& flags) {
  if (flags.global) out.append("global:");
  if (flags.all) out.append("all:");
  if (!flags.consumed) out.append("unconsumed:");
  if (flags.performable) out.append("performable:");
}

bool triggerLess(const Binding::Trigger& a, const Binding::Trigger& b) {
  if (a.tag != b.tag) return a.tag < b.tag;
  if (a.key != b.key) return a.key < b.key;
  return (a.mods & mods::binding_mask) < (b.mods & mods::binding_mask);
}

// The pointers refer to the set's own entries and dangle once those are removed.
std::vector<std::pair<const Binding::Trigger*, const Binding::Set::Value*>> sortedEntries(
    const Binding::Set& set) {
  std::vector<std::pair<const Binding::Trigger*, const Binding::Set::Value*>> entries;
  entries.reserve(set.size());
  for (const auto& [trigger, value] : set.bindings())
    entries.emplace_back(&trigger, &value);
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return triggerLess(*x.first, *y.first); });
  return entries;
}

namespace {

void walk(std::string& chain, const Binding::Set::Value& value, std::string_view prefix,
          const std::function<void(const BindingText&)>& each) {
  if (!value.isLeader()) {
    BindingText b;
    b.text.append(prefix);
    formatFlags(b.text, value.leaf.flags);
    b.text.append(chain).push_back('=');
    formatStoredAction(b.text, value.leaf.action);
    b.action = &value.leaf.action;
    each(b);
    return;
  }
  // Siblings share one buffer: with "ctrl+a" (length 6), child n gives "ctrl+a>n", and the next
  // child first cuts back to 6.
  const size_t keep = chain.size();
  for (const auto& [trigger, next] : sortedEntries(*value.leader)) {
    chain.resize(keep);
    chain.push_back('>');
    trigger->format(chain);
    walk(chain, *next, prefix, [&](const BindingText& b) {
      // Clears the action pointer on the way up, so a leaf below any leader reports null.
      BindingText sequence{b.text, nullptr};
      each(sequence);
    });
  }
}

}  // namespace

void forEachBinding(std::string_view prefix, const Binding::Trigger& trigger,
                    const Binding::Set::Value& value,
                    const std::function<void(const BindingText&)>& each) {
  std::string chain;
  trigger.format(chain);
  walk(chain, value, prefix, each);
}

}  // namespace nuvix::input
