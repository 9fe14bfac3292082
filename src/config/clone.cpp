/*
 * Copies a record field by field into a new arena so that no text, list or binding set points back
 * to the source. The key table's macro calls Copier::value for each key, and overload resolution
 * picks the copy that fits the field's type; diagnostics, load steps and the remaining private
 * state follow. Running out of memory shows up either as Copier's failed flag or as
 * std::bad_alloc, and both end in out.deinit(), which drops the partial copy with its arena.
 */
#include "config/clone.h"

#include <new>

namespace nuvix::config {

namespace {

// Shortage is noted in failed instead of being returned, so the overloads need no error results
// and clone tests the flag once at the end. Until then the copy may hold empty or shortened
// values.
struct Copier {
  Arena& arena;
  bool failed = false;

  std::string_view text(std::string_view s) {
    auto c = arena.dupeZ(s);
    if (!c) {
      failed = true;
      return {};
    }
    return *c;
  }
  // Each element is copied first and the callback then edits the copy, so the source list is not
  // changed. The list grows by doubling: five elements take a buffer of 4 and then one of 8, and
  // the first stays behind in the arena.
  template <class T, class F>
  ArenaList<T> list(const ArenaList<T>& src, F each) {
    ArenaList<T> out;
    for (const T& v : src) {
      T copy = v;
      each(copy);
      if (!out.append(arena, copy)) failed = true;
    }
    return out;
  }
  template <class T>
  ArenaList<T> list(const ArenaList<T>& src) {
    return list(src, [](T&) {});
  }

  // The catch-all for plain values. A type that holds a view, a pointer or an ArenaList needs its
  // own overload, or the copy would share memory with the source and dangle once that is freed.
  template <class T>
  void value(T& dst, const T& src) {
    dst = src;
  }
  void value(std::string_view& d, const std::string_view& s) { d = text(s); }
  void value(std::optional<std::string_view>& d, const std::optional<std::string_view>& s) {
    d = s ? std::optional{text(*s)} : std::nullopt;
  }
  void value(RepeatableString& d, const RepeatableString& s) {
    d.list = list(s.list, [&](std::string_view& v) { v = text(v); });
    d.replace_next = false;
  }
  void value(FontStyle& d, const FontStyle& s) {
    d = s;
    if (s.tag == FontStyle::Tag::name) d.name = text(s.name);
  }
  void value(RepeatableFontVariation& d, const RepeatableFontVariation& s) {
    d.list = list(s.list);
  }
  void value(RepeatableCodepointMap& d, const RepeatableCodepointMap& s) {
    d.list = list(s.list, [&](CodepointMapEntry& e) { e.family = text(e.family); });
  }
  void value(RepeatableClipboardCodepointMap& d, const RepeatableClipboardCodepointMap& s) {
    d.list = list(s.list, [&](ClipboardCodepointMapEntry& e) {
      if (e.replacement.tag == ClipboardReplacement::Tag::text)
        e.replacement.text = text(e.replacement.text);
    });
  }
  void value(std::optional<Theme>& d, const std::optional<Theme>& s) {
    d = s ? std::optional{Theme{text(s->light), text(s->dark)}} : std::nullopt;
  }
  void value(std::optional<Path>& d, const std::optional<Path>& s) {
    d = s ? std::optional{Path{s->kind, text(s->path)}} : std::nullopt;
  }
  void value(RepeatablePath& d, const RepeatablePath& s) {
    d.list = list(s.list, [&](Path& p) { p.path = text(p.path); });
  }
  void value(std::optional<Command>& d, const std::optional<Command>& s) {
    if (!s) {
      d.reset();
      return;
    }
    Command c = *s;
    c.shell = text(s->shell);
    c.args = list(s->args, [&](std::string_view& v) { v = text(v); });
    d = c;
  }
  void value(RepeatableStringMap& d, const RepeatableStringMap& s) {
    d.list = list(s.list, [&](RepeatableStringMap::Entry& e) {
      e.key = text(e.key);
      e.value = text(e.value);
    });
  }
  void value(RepeatableReadableIO& d, const RepeatableReadableIO& s) {
    d.list = list(s.list, [&](ReadableIO& e) { e.text = text(e.text); });
  }
  void value(RepeatableLink& d, const RepeatableLink& s) {
    d.list = list(s.list, [&](Link& l) { l.regex = text(l.regex); });
  }
  void value(std::optional<ColorList>& d, const std::optional<ColorList>& s) {
    d = s ? std::optional{ColorList{list(s->colors)}} : std::nullopt;
  }
  void value(RepeatableCommand& d, const RepeatableCommand& s) {
    d.list = list(s.list, [&](input::Command& c) {
      auto a = c.action.clone(&arena);
      if (!a)
        failed = true;
      else
        c.action = *a;
      c.title = text(c.title);
      c.description = text(c.description);
    });
  }
  // Null stays null. The set object is placed in the arena and its destructor is not run; its
  // clone is given the same arena for storage, which is released whole.
  input::Binding::Set* set(const input::Binding::Set* s) {
    if (s == nullptr) return nullptr;
    auto copy = s->clone(&arena);
    void* mem = arena.alloc(sizeof(input::Binding::Set), alignof(input::Binding::Set));
    if (!copy || mem == nullptr) {
      failed = true;
      return nullptr;
    }
    return new (mem) input::Binding::Set(std::move(*copy));
  }
  void value(Keybinds& d, const Keybinds& s) {
    d.tables = list(s.tables, [&](Keybinds::Table& t) {
      t.name = text(t.name);
      t.set = set(t.set);
    });
    d.set = set(s.set);
  }
  Diagnostic diagnostic(const Diagnostic& s) {
    Diagnostic d = s;
    // The path is copied only for a location of kind file; key and message are copied for every
    // kind.
    if (s.location.kind == Location::Kind::file) d.location.path = text(s.location.path);
    d.key = text(s.key);
    d.message = text(s.message);
    return d;
  }
};

}  // namespace

Result<Config, Error> clone(const Config& source, Allocator allocator) {
  // Every field is copied from the source below, so the copy starts from an empty
  // record with its own arena: building the defaults first (bindings, palette entries)
  // would only be thrown away.
  Config out;
  out._arena = Arena::create(allocator);
  if (out._arena == nullptr) return Err(Error::OutOfMemory);
  // Containers that use the arena as their pmr resource learn of exhaustion through do_allocate,
  // which throws; without the catch below the new arena would leak.
  try {
    Copier copy{*out._arena};
    out._conditional_state = source._conditional_state;
#define NUVIX_CONFIG_CLONE(field, key, type, def, traits) copy.value(out.field, source.field);
    NUVIX_CONFIG_KEYS(NUVIX_CONFIG_CLONE)
#undef NUVIX_CONFIG_CLONE
    for (const Diagnostic& d : source._diagnostics.kept())
      if (!out._diagnostics.append(*out._arena, copy.diagnostic(d))) copy.failed = true;
    if (!out._diagnostics.drop(*out._arena, source._diagnostics.dropped())) copy.failed = true;
    for (const ReplayStep& s : source._replay_steps) {
      ReplayStep step = s;
      step.text = copy.text(s.text);
      step.conditions = copy.list(
          s.conditions, [&](conditional::Conditional& c) { c.value = copy.text(c.value); });
      // The step holds its diagnostic by pointer, which the assignment above left aimed at the
      // source. diagnosticStep records a copy in the new arena, and only its pointer is taken
      // over.
      if (s.kind == ReplayStep::Kind::diagnostic) {
        auto recorded = ReplayStep::diagnosticStep(*out._arena, copy.diagnostic(*s.diagnostic));
        if (!recorded)
          copy.failed = true;
        else
          step.diagnostic = recorded->diagnostic;
      }
      if (!out._replay_steps.append(*out._arena, step)) copy.failed = true;
    }
    out._conditional_set = source._conditional_set;
    out._xdg_terminal_exec = source._xdg_terminal_exec;
    if (copy.failed) {
      out.deinit();
      return Err(Error::OutOfMemory);
    }
    return out;
  } catch (const std::bad_alloc&) {
    out.deinit();
    return Err(Error::OutOfMemory);
  }
}

}  // namespace nuvix::config
