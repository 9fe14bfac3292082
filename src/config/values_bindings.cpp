// The values of the binding keys: keybind texts and command-palette entries.
#include <optional>
#include <span>
#include <string_view>

#include "config/config.h"
#include "config/values.h"
#include "input/action_parse.h"
#include "os/log.h"

namespace nuvix::config {

namespace {
constexpr log::Scoped kLog{"config"};
}  // namespace

// ---- bindings and command-palette entries --------------------------------------------

namespace {

// The switch lists each enumerator and has no default; the return after it answers for a value
// outside the enum.
Error fromBinding(input::Binding::Error e) {
  switch (e) {
    case input::Binding::Error::InvalidFormat:
      return Error::InvalidFormat;
    case input::Binding::Error::InvalidAction:
      return Error::InvalidAction;
    case input::Binding::Error::OutOfMemory:
      return Error::OutOfMemory;
  }
  return Error::InvalidFormat;
}

// Builds the set inside arena memory with placement new and hands it the same arena. The memory
// belongs to the arena, so nothing here deletes the set. Returns null when the arena has no room.
input::Binding::Set* newSet(Arena& arena) {
  void* mem = arena.alloc(sizeof(input::Binding::Set), alignof(input::Binding::Set));
  if (mem == nullptr) return nullptr;
  return new (mem) input::Binding::Set(&arena);
}

}  // namespace

// The order of the checks matters: an empty value and the word "clear" are settled before the text
// is treated as a binding. What is left may start with a table name and a slash, which picks the
// set that receives the rest; without one the binding goes to the default set.
Result<void, Error> parseKeybind(Arena& arena, Keybinds& keybinds, Value v) {
  if (!v) return Err(Error::ValueRequired);
  std::string_view text = *v;
  if (text.find(':') != std::string_view::npos) {
    // Action texts point into the binding text: keep it in the arena.
    auto copy = arena.dupeZ(text);
    if (!copy) return Err(Error::OutOfMemory);
    text = *copy;
  }
  // Empty text ("keybind =") differs from an absent value, which was rejected above: it loads the
  // defaults again. This comes before the null check because initKeybinds works on the whole
  // Keybinds.
  if (text.empty()) {
    kLog.info("config has 'keybind =', using default keybinds");
    return initKeybinds(arena, keybinds);
  }
  if (keybinds.set == nullptr) {
    keybinds.set = newSet(arena);
    if (keybinds.set == nullptr) return Err(Error::OutOfMemory);
  }
  // Clears the named tables as well as the default set. The set object itself stays, so later
  // bindings can be added to it.
  if (text == "clear") {
    kLog.info("config has 'keybind = clear', all keybinds cleared");
    keybinds.tables.clear();
    keybinds.set->clear();
    return ok();
  }
  const size_t eq = text.find('=');
  // Only a slash before the first '=' marks a table, so one inside an action's parameter is left
  // alone. In "ctrl+a=text:a/b" eq is 6 and the part searched is "ctrl+a", so the default set is
  // used; in "nav/a=text:x" slash is 3 and the table is "nav". Without an '=', substr(0, npos)
  // searches the whole text.
  const size_t slash = text.substr(0, eq).find('/');
  input::Binding::Set* target = keybinds.set;
  if (slash != std::string_view::npos) {
    if (slash == 0) return Err(Error::InvalidFormat);
    const std::string_view name = text.substr(0, slash);
    target = keybinds.table(name);
    if (target == nullptr) {
      // The name needs its own copy because a text without a colon has not been moved to the arena
      // and still belongs to the caller.
      auto copy = arena.dupeZ(name);
      if (!copy) return Err(Error::OutOfMemory);
      target = newSet(arena);
      if (target == nullptr || !keybinds.tables.append(arena, {*copy, target}))
        return Err(Error::OutOfMemory);
    }
    text.remove_prefix(slash + 1);
    // A table name with nothing after the slash, as in "nav/", empties that table but keeps it
    // registered; a table not seen before is created empty.
    if (text.empty()) {
      target->clear();
      return ok();
    }
  }
  if (auto r = target->parseAndPut(text); !r) return Err(fromBinding(r.error()));
  return ok();
}

namespace {

// A command-palette entry's forms: structured parameters as named fields
// ("action:copy,emit:vt"), numbers read by the configuration's own number parsers.
struct EntryDialect {
  using Error = config::Error;
  // These three failures share InvalidValue, the code parts() also returns for a malformed field.
  Error empty_name = Error::InvalidValue;
  Error unknown_name = Error::InvalidValue;
  Error bad_parameter = Error::InvalidValue;
  bool cursor_key = true;
  bool empty_means_none = true;
  bool split_focus_aliases = false;

  // "field:value" parts separated by commas; both fields are required.
  Result<bool, Error> parts(std::string_view p, std::span<const std::string_view> names,
                            std::string_view (&out)[2]) const {
    // The index that lookup finds in `names` is used for both two-element arrays, so `names` must
    // hold exactly two entries. With names {"action", "emit"}, "action:copy,emit:vt" gives out =
    // {"copy", "vt"}. The order of the parts is free, and a repeated field overwrites the earlier
    // one.
    bool seen[2] = {false, false};
    CommaSplitter splitter(p);
    for (;;) {
      auto part = splitter.next();
      if (!part) return Err(part.error());
      if (!part->has_value()) break;
      const size_t c = (**part).find(':');
      if (c == std::string_view::npos) return Err(Error::InvalidValue);
      auto which = input::action_names::lookup(names, trimBlanks((**part).substr(0, c)));
      if (!which) return Err(Error::InvalidValue);
      out[*which] = trimBlanks((**part).substr(c + 1));
      seen[*which] = true;
    }
    if (!seen[0] || !seen[1]) return Err(Error::InvalidValue);
    return true;
  }
  template <class T>
  Result<T, Error> integer(std::string_view s) const {
    return parseInt<T>(s);
  }
  Result<uint16_t, Error> amount(std::string_view s) const { return parseInt<uint16_t>(s); }
  Result<float, Error> f32(std::string_view s) const { return parseFloat32(s); }
};

}  // namespace

Result<input::Binding::Action, Error> parseCommandAction(std::string_view text) {
  return input::parseAction(text, EntryDialect{});
}

Result<void, Error> parseCommandPaletteEntry(Arena& arena, RepeatableCommand& list, Value v) {
  // An absent or empty value is a reset here, not an error: it drops the entries gathered so far.
  if (!v || v->empty()) {
    list.list.clear();
    return ok();
  }
  std::optional<std::string_view> title, description;
  std::optional<input::Binding::Action> action;
  // Fields may come in any order, and the last of a repeated field wins. The entry is appended
  // only after every part has been read and checked, so a malformed entry leaves the list as it
  // was.
  CommaSplitter parts(*v);
  for (;;) {
    auto part = parts.next();
    if (!part) return Err(part.error());
    if (!part->has_value()) break;
    const std::string_view p = **part;
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos) return Err(Error::InvalidValue);
    const std::string_view field = trimBlanks(p.substr(0, colon));
    auto value = partValue(arena, trimBlanks(p.substr(colon + 1)));
    if (!value) return Err(value.error());
    auto copy = arena.dupeZ(*value);
    if (!copy) return Err(Error::OutOfMemory);
    if (field == "title") {
      title = *copy;
    } else if (field == "description") {
      description = *copy;
    } else if (field == "action") {
      // Parsed from the arena copy rather than from `value`, because an action's texts can point
      // into the text it was parsed from and must live as long as the list.
      auto a = parseCommandAction(*copy);
      if (!a) return Err(a.error());
      action = *a;
    } else {
      return Err(Error::InvalidValue);
    }
  }
  // "title:Reset,action:reset" is enough for an entry; a missing description becomes an empty
  // text.
  if (!title || !action) return Err(Error::InvalidValue);
  if (!list.list.append(arena, input::Command{*action, *title, description.value_or("")}))
    return Err(Error::OutOfMemory);
  return ok();
}

}  // namespace nuvix::config
