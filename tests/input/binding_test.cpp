/*
 * Exercises key bindings from the smallest part upward: key names, then triggers and actions
 * parsed from text, then the Set that joins them. Triggers and actions are checked for parsing,
 * formatting, equality and hashing, since a Set finds a binding by trigger and also finds a
 * trigger by action. The Set tests follow bindings through replacement, nested sequences, event
 * lookup, removal and cloning. The last part repeats some of this on a memory resource that runs
 * out, to show that a failed insertion leaves a working Set and leaks nothing.
 */
#include "input/binding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace nuvix::input {
namespace {

using Trigger = Binding::Trigger;
using Action = Binding::Action;
using Error = Binding::Error;
using key::Key;

TEST(Keys, NamesAndW3C) {
  EXPECT_EQ(key::name(Key::unidentified), "unidentified");
  // The numeric values are pinned as well as the names, so inserting a key before escape or
  // between it and paste shows up here.
  EXPECT_EQ(static_cast<uint32_t>(Key::escape), 120u);
  EXPECT_EQ(static_cast<uint32_t>(Key::paste), 175u);
  EXPECT_EQ(key::name(Key::delete_), "delete");
  EXPECT_EQ(key::fromName("numpad_clear_entry"), Key::numpad_clear_entry);
  // fromName takes the underscore spelling only; "Digit1" belongs to fromW3C below.
  EXPECT_FALSE(key::fromName("Digit1").has_value());
  // Every key round-trips through its name.
  for (uint32_t i = 0; i <= static_cast<uint32_t>(Key::paste); ++i) {
    const auto k = static_cast<Key>(i);
    EXPECT_EQ(key::fromName(key::name(k)), k) << i;
  }
  // fromW3C is wider than the W3C names alone: "KEY_A" and "KeyA" both give key_a.
  const std::pair<const char*, Key> w3c[] = {{"F1", Key::f1},
                                             {"KEY_A", Key::key_a},
                                             {"Backquote", Key::backquote},
                                             {"KeyA", Key::key_a},
                                             {"ArrowUp", Key::arrow_up},
                                             {"Digit1", Key::digit_1},
                                             {"Numpad0", Key::numpad_0},
                                             {"LaunchApp1", Key::launch_app_1},
                                             {"NumpadClearEntry", Key::numpad_clear_entry},
                                             {"CapsLock", Key::caps_lock}};
  for (auto [name, want] : w3c)
    EXPECT_EQ(key::fromW3C(name), want) << name;
  EXPECT_FALSE(key::fromW3C("Key-A").has_value());
  EXPECT_FALSE(key::fromW3C(std::string(129, 'a')).has_value());
}

struct TriggerCase {
  const char* text;
  std::optional<Trigger> want;  // nullopt: InvalidFormat
};

TEST(TriggerParse, Table) {
  // Rows worth knowing before changing the parser: a plus sign is both separator and key, so
  // "ctrl++" is ctrl with '+', "a+" is just 'a', and "++" is refused. An alias counts as the same
  // modifier, so "control+ctrl+a" fails like "ctrl+ctrl+a". Modifiers with no key give the
  // unidentified key. A bare "zero" is the character '0', while "physical:zero" is the key
  // digit_0. Modifier names are case-sensitive, which is why "Shift+a" fails.
  const TriggerCase cases[] = {
      {"a", Trigger::unicode('a')},
      {"A", Trigger::unicode('A')},
      {"ctrl+a", Trigger::unicode('a', mods::ctrl)},
      {"a+ctrl", Trigger::unicode('a', mods::ctrl)},
      {"control+shift+alt+super+a",
       Trigger::unicode('a', mods::ctrl | mods::shift | mods::alt | mods::super)},
      {"opt+cmd+command", std::nullopt},
      {"ctrl+ctrl+a", std::nullopt},
      {"control+ctrl+a", std::nullopt},
      {"ctrl+a+b", std::nullopt},
      {"+", Trigger::unicode('+')},
      {"ctrl++", Trigger::unicode('+', mods::ctrl)},
      {"++", std::nullopt},
      {"a+", Trigger::unicode('a')},
      {"ctrl", Trigger::physical(Key::unidentified, mods::ctrl)},
      {"Shift+a", std::nullopt},
      {"arrow_left", Trigger::physical(Key::arrow_left)},
      {"KeyA", Trigger::physical(Key::key_a)},
      {"Digit0", Trigger::physical(Key::digit_0)},
      {"digit_0", Trigger::physical(Key::digit_0)},
      {"physical:zero", Trigger::physical(Key::digit_0)},
      {"physical:apostrophe", Trigger::physical(Key::quote)},
      {"physical:up", Trigger::physical(Key::arrow_up)},
      {"physical:plus", std::nullopt},
      {"zero", Trigger::unicode('0')},
      {"plus", Trigger::unicode('+')},
      {"up", Trigger::physical(Key::arrow_up)},
      {"kp_separator", Trigger::physical(Key::numpad_separator)},
      {"left_super", Trigger::physical(Key::meta_left)},
      {"catch_all", Trigger::catchAll()},
      {"shift+catch_all", Trigger::catchAll(mods::shift)},
      {"caps_lock", Trigger::physical(Key::unidentified, mods::caps_lock)},
      {"\xc3\xa9", Trigger::unicode(0xE9)},
      {"\xc3", std::nullopt},
      {"foo", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = Trigger::parse(c.text);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.text;
      // The fields are compared one by one because == on triggers folds case and ignores
      // caps_lock, so it would accept 'a' where the table wants 'A'.
      EXPECT_EQ(r->tag, c.want->tag) << c.text;
      EXPECT_EQ(r->key, c.want->key) << c.text;
      EXPECT_EQ(r->mods, c.want->mods) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), Error::InvalidFormat) << c.text;
    }
  }
}

TEST(TriggerEquality, ComparesValuesWithFolding) {
  EXPECT_EQ(Trigger::unicode('A', mods::ctrl), Trigger::unicode('a', mods::ctrl));
  // Triggers that compare equal must also hash equal, or a hashed lookup would miss a binding that
  // == finds.
  EXPECT_EQ(Trigger::unicode('A', mods::ctrl).hash(), Trigger::unicode('a', mods::ctrl).hash());
  // caps_lock, num_lock and the side bits take no part.
  EXPECT_EQ(Trigger::unicode('a', mods::shift | mods::caps_lock | 0x100),
            Trigger::unicode('a', mods::shift));
  EXPECT_NE(Trigger::unicode('a'), Trigger::unicode('b'));
  // The character 'a' and the key key_a stay distinct triggers, so one Set can hold a binding for
  // both.
  EXPECT_NE(Trigger::unicode('a'), Trigger::physical(Key::key_a));
  EXPECT_NE(Trigger::unicode('a', mods::ctrl), Trigger::unicode('a', mods::alt));
  // Full folding: U+1E9E (capital sharp s) folds to "ss" like U+00DF.
  EXPECT_EQ(Trigger::unicode(0x1E9E), Trigger::unicode(0xDF));
  EXPECT_EQ(Trigger::unicode(0x1E9E).hash(), Trigger::unicode(0xDF).hash());
  EXPECT_NE(Trigger::catchAll(), Trigger::catchAll(mods::ctrl));
  EXPECT_EQ(Trigger::physical(Key::f1, mods::super).toString(), "super+f1");
  // The modifiers come out in a fixed order, super, ctrl, alt, shift, however the trigger was
  // written.
  EXPECT_EQ(Trigger::unicode('a', 0xF).toString(), "super+ctrl+alt+shift+a");
  // These two key names are also modifier names; the W3C form parses back to the key.
  EXPECT_EQ(Trigger::physical(Key::caps_lock, mods::ctrl).toString(), "ctrl+CapsLock");
  EXPECT_EQ(Trigger::physical(Key::num_lock).toString(), "NumLock");
}

struct ActionCase {
  const char* text;
  // Empty means the text must parse, and formatted is then compared; with an error set, formatted
  // is null and not read.
  std::optional<Error> error;
  const char* formatted;  // the text form of the parsed action
};

TEST(ActionParse, Table) {
  // The formatted column shows the normal form: a missing parameter is filled in with its default,
  // as in "new_split:auto", and a synonym becomes the main name, as "goto_split:top" becomes
  // "goto_split:up". Numbers must fit their type: 70000 is too large for a split amount, 40000
  // passes the 16-bit maximum of 32767, and 18446744073709551616 is one more than 64 bits hold. A
  // single underscore between digits is allowed, a double one is not. "text:" has an empty
  // parameter and parses, while "text" has none and fails.
  const ActionCase cases[] = {
      {"ignore", {}, "ignore"},
      {"unbind", {}, "unbind"},
      {"reset", {}, "reset"},
      {"ignore:", Error::InvalidFormat, nullptr},
      {"reset:x", Error::InvalidFormat, nullptr},
      {"text:", {}, "text:"},
      {"text", Error::InvalidFormat, nullptr},
      {"csi:A:B", {}, "csi:A:B"},
      {"copy_to_clipboard", {}, "copy_to_clipboard:mixed"},
      {"copy_to_clipboard:vt", {}, "copy_to_clipboard:vt"},
      {"copy_to_clipboard:MIXED", Error::InvalidFormat, nullptr},
      {"new_split", {}, "new_split:auto"},
      {"close_tab", {}, "close_tab:this"},
      {"goto_split:top", {}, "goto_split:up"},
      {"goto_split:bottom", {}, "goto_split:down"},
      {"write_screen_file:open", {}, "write_screen_file:open,plain"},
      {"write_screen_file:copy,vt", {}, "write_screen_file:copy,vt"},
      {"write_screen_file:open,html,x", Error::InvalidFormat, nullptr},
      {"write_screen_file:print", Error::InvalidFormat, nullptr},
      {"write_screen_file", Error::InvalidFormat, nullptr},
      {"resize_split:left,10", {}, "resize_split:left,10"},
      {"resize_split:left", Error::InvalidFormat, nullptr},
      {"resize_split:left,70000", Error::InvalidFormat, nullptr},
      {"resize_split:left,10,3", Error::InvalidFormat, nullptr},
      {"set_font_size:14.5", {}, "set_font_size:14.5"},
      {"set_font_size:big", Error::InvalidFormat, nullptr},
      {"set_font_size:nan", Error::InvalidFormat, nullptr},
      {"set_font_size:inf", Error::InvalidFormat, nullptr},
      {"increase_font_size:+1", {}, "increase_font_size:1"},
      {"cursor_key", Error::InvalidAction, nullptr},
      {"cursor_key:x", Error::InvalidAction, nullptr},
      {"no_such_action", Error::InvalidAction, nullptr},
      {":x", Error::InvalidFormat, nullptr},
      {"", Error::InvalidFormat, nullptr},
      {"scroll_to_row:-1", Error::InvalidFormat, nullptr},
      {"scroll_to_row:1_000", {}, "scroll_to_row:1000"},
      {"scroll_to_row:1__0", Error::InvalidFormat, nullptr},
      {"jump_to_prompt:40000", Error::InvalidFormat, nullptr},
      {"jump_to_prompt:-32768", {}, "jump_to_prompt:-32768"},
      {"move_tab:-9223372036854775808", {}, "move_tab:-9223372036854775808"},
      {"goto_tab:18446744073709551616", Error::InvalidFormat, nullptr},
      {"inspector:toggle", {}, "inspector:toggle"},
      {"crash:render", {}, "crash:render"},
      {"adjust_selection:beginning_of_line", {}, "adjust_selection:beginning_of_line"},
      {"text:\n\"", {}, "text:\\n\\\""},
      {"text:\xe2\x82\xac", {}, "text:\\xe2\\x82\\xac"},
  };
  for (const auto& c : cases) {
    auto r = Action::parse(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), *c.error) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text;
      // Comparing the text form covers the tag and its parameter in one step; bytes outside plain
      // ASCII appear as escapes, so the euro sign becomes three \x groups.
      EXPECT_EQ(r->toString(), c.formatted) << c.text;
    }
  }
}

TEST(ActionEquality, ValuesNotAddresses) {
  // Leaving out a parameter and writing its default must give the same action, in equality and in
  // hash.
  auto a = Action::parse("copy_to_clipboard");
  auto b = Action::parse("copy_to_clipboard:mixed");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  std::string t1 = "text:hello", t2 = "text:hello";
  auto x = Action::parse(t1), y = Action::parse(t2);
  ASSERT_TRUE(x && y);
  // The two strings lie at different addresses, which makes the next check meaningful: equality
  // has to look at the characters, not at the pointers.
  EXPECT_NE(x->str.data(), y->str.data());
  EXPECT_EQ(*x, *y);
  EXPECT_NE(*Action::parse("text:a"), *Action::parse("text:b"));
  EXPECT_NE(*Action::parse("goto_tab:1"), *Action::parse("goto_tab:2"));
  EXPECT_NE(*Action::parse("write_screen_file:copy,vt"), *Action::parse("write_screen_file:copy"));
  // The same parameter under a different tag is a different action.
  EXPECT_NE(*Action::parse("write_screen_file:copy"), *Action::parse("write_selection_file:copy"));
  // Floats compare by their bits, as they hash.
  EXPECT_NE(*Action::parse("set_font_size:0"), *Action::parse("set_font_size:-0"));
}

TEST(ActionScope, AppAndSurfaceIndices) {
  using Scope = Action::Scope;
  auto scoped = [](Action::Tag t) { return Action::scoped(t); };
  EXPECT_EQ(scoped(Action::Tag::ignore).scope, Scope::app);
  // The index counts within the scope, not over all actions: csi has 0 as the first surface
  // action, although app actions have indices of their own.
  EXPECT_EQ(scoped(Action::Tag::new_window).index, 2);
  EXPECT_EQ(scoped(Action::Tag::quit).index, 12);
  EXPECT_EQ(scoped(Action::Tag::csi).scope, Scope::surface);
  EXPECT_EQ(scoped(Action::Tag::csi).index, 0);
  EXPECT_EQ(scoped(Action::Tag::crash).index, 67);
  size_t app = 0;
  for (size_t i = 0; i < Action::kCount; ++i)
    if (Action::scopeOf(static_cast<Action::Tag>(i)) == Scope::app) ++app;
  // Thirteen app actions fit with quit at index 12 above, the highest when counting from 0.
  EXPECT_EQ(app, 13u);
}

TEST(ActionClone, OwnsItsStrings) {
  // The arena is declared before the clone that draws on it, so it is destroyed later and the
  // clone's string stays valid throughout.
  std::pmr::monotonic_buffer_resource arena;
  std::string text = "text:abc";
  auto a = Action::parse(text);
  ASSERT_TRUE(a);
  auto c = a->clone(&arena);
  ASSERT_TRUE(c);
  // The new text has the same length and overwrites the old characters, so a clone that still
  // pointed into the source would read "xyz".
  text.assign("text:xyz");
  EXPECT_EQ(c->str, "abc");
}

// Formatting a parsed trigger or action and parsing the text again gives an equal value.
TEST(BindingSyntax, FormatParseRoundTrip) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Each entry must parse alone and behind any mix of the modifiers below, because the loop
  // asserts success. The lock keys appear in their W3C form, since their underscore names would be
  // read as modifiers.
  const std::string_view keys[] = {"a",
                                   "Z",
                                   "1",
                                   "+",
                                   "=",
                                   ":",
                                   "\xc3\x9f",
                                   "\xe2\x82\xac",
                                   "f5",
                                   "KeyQ",
                                   "ArrowDown",
                                   "catch_all",
                                   "kp_9",
                                   "zero",
                                   "physical:nine",
                                   "page_up",
                                   "unidentified",
                                   "CapsLock",
                                   "caps_loCk",
                                   "NumLock",
                                   "copy"};
  const std::string_view modnames[] = {"shift", "ctrl", "alt", "super", "caps_lock", "num_lock"};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // Each modifier joins with a chance of one in three and at most once, so a duplicate, which
    // the parser refuses, cannot arise. A draw may give "shift+alt+" and then a key.
    for (auto m : modnames)
      if (pick(3) == 0) (text += m) += '+';
    text += keys[pick(std::size(keys))];
    auto t = Trigger::parse(text);
    ASSERT_TRUE(t.ok()) << text;
    const std::string formatted = t->toString();
    auto again = Trigger::parse(formatted);
    ASSERT_TRUE(again.ok()) << text << " -> " << formatted;
    EXPECT_EQ(*again, *t) << text << " -> " << formatted;
    EXPECT_EQ(again->hash(), t->hash()) << text;
  }

  // Every action, with parameters drawn from its grammar.
  const std::string_view strings[] = {"", "x", "hello world", "A:B", "a,b"};
  // One list serves three integer kinds, so some values do not fit all of them: "-1" is refused
  // for u64 and is skipped further down.
  const std::string_view numbers[] = {"0", "1", "-1", "+7", "1_000", "32767", "-32768"};
  const std::string_view floats[] = {"0", "1", "-2.5", "14.5", "1e3", "0.1", "3.4028235e38"};
  size_t checked = 0;
  for (size_t tag = 0; tag < Action::kCount; ++tag) {
    const auto t = static_cast<Action::Tag>(tag);
    std::vector<std::string> texts;
    const std::string name(Action::name(t));
    switch (Action::paramOf(t)) {
      case Action::Param::none:
        texts.push_back(name);
        break;
      case Action::Param::cursor_key:
        // A cursor_key action cannot be written as text; parsing its name gives InvalidAction, so
        // there is nothing to round-trip.
        continue;
      case Action::Param::string:
        for (auto s : strings)
          texts.push_back(name + ":" + std::string(s));
        break;
      case Action::Param::f32:
        for (auto s : floats)
          texts.push_back(name + ":" + std::string(s));
        break;
      case Action::Param::u64:
      case Action::Param::i64:
      case Action::Param::i16:
        for (auto s : numbers)
          texts.push_back(name + ":" + std::string(s));
        break;
      case Action::Param::write_screen:
        for (auto a : {"copy", "paste", "open"})
          for (auto f : {"", ",plain", ",vt", ",html"})
            texts.push_back(name + ":" + a + f);
        break;
      case Action::Param::resize_split:
        for (auto d : {"up", "down", "left", "right"})
          for (auto n : {"0", "10", "65535"})
            texts.push_back(name + ":" + d + "," + n);
        break;
      // The remaining kinds take one word from a fixed list. The bare name is tried too, and
      // counts only for kinds that have a default.
      default:
        texts.push_back(name);
        for (auto c : Action::choiceNames(Action::paramOf(t)))
          texts.push_back(name + ":" + std::string(c));
        break;
    }
    for (const auto& text : texts) {
      auto a = Action::parse(text);
      if (!a) continue;  // negative numbers for unsigned kinds, bare names without defaults
      // The formatted text is kept in a named string because an action's str may point into the
      // text it was parsed from.
      const std::string formatted = a->toString();
      auto again = Action::parse(formatted);
      ASSERT_TRUE(again.ok()) << text << " -> " << formatted;
      EXPECT_EQ(*again, *a) << text << " -> " << formatted;
      EXPECT_EQ(again->hash(), a->hash()) << text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200u);  // the grammar above was exercised, not skipped
}

using Set = Binding::Set;

// Dereferences the result unchecked, so the text must be a valid action. Callers pass string
// literals, whose characters outlive any view the action keeps of them.
Action act(const char* text) {
  return *Action::parse(text);
}

TEST(BindingSet, LaterEqualTriggerWins) {
  Set set;
  ASSERT_TRUE(set.parseAndPut("ctrl+a=new_window").ok());
  // 'A' folds to 'a', so this is the same trigger as the line before and replaces its action
  // instead of adding a second entry.
  ASSERT_TRUE(set.parseAndPut("ctrl+A=close_surface").ok());
  EXPECT_EQ(set.size(), 1u);
  const auto* v = set.get(Trigger::unicode('a', mods::ctrl));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->leaf.action, act("close_surface"));
  // Replacing a binding must also clear the old action from the reverse lookup, or new_window
  // would still be reported under ctrl+a.
  EXPECT_FALSE(set.getTrigger(act("new_window")).has_value());
  EXPECT_EQ(set.getTrigger(act("close_surface")), Trigger::unicode('a', mods::ctrl));
}

TEST(BindingSet, Sequences) {
  Set set;
  ASSERT_TRUE(set.parseAndPut("ctrl+a>n=new_window").ok());
  const auto* leader = set.get(Trigger::unicode('a', mods::ctrl));
  ASSERT_NE(leader, nullptr);
  // A sequence is stored as nested sets: ctrl+a holds a leader, whose own Set holds n.
  ASSERT_TRUE(leader->isLeader());
  EXPECT_NE(leader->leader->get(Trigger::unicode('n')), nullptr);
  // A single-key binding on the leader's trigger takes its place, and the sequence below it is
  // gone.
  ASSERT_TRUE(set.parseAndPut("ctrl+a=ignore").ok());
  EXPECT_FALSE(set.get(Trigger::unicode('a', mods::ctrl))->isLeader());

  Set seq;
  ASSERT_TRUE(seq.parseAndPut("ctrl+a>n=new_window").ok());
  ASSERT_TRUE(seq.parseAndPut("ctrl+a>n=unbind").ok());
  // Unbinding n leaves the set under ctrl+a empty, and an empty leader is removed with it.
  EXPECT_TRUE(seq.empty());

  // An unbind at the end of a sequence puts back the single-key binding it replaced.
  Set keep;
  ASSERT_TRUE(keep.parseAndPut("ctrl+a=quit").ok());
  ASSERT_TRUE(keep.parseAndPut("ctrl+a>x=unbind").ok());
  ASSERT_NE(keep.get(Trigger::unicode('a', mods::ctrl)), nullptr);
  EXPECT_EQ(keep.get(Trigger::unicode('a', mods::ctrl))->leaf.action, act("quit"));
}

TEST(BindingSet, TextErrors) {
  struct Case {
    const char* text;
    std::optional<Error> error;
  };
  // The equals sign can be the separator and the key: in "ctrl+==ignore" the trigger is "ctrl+="
  // and the action "ignore". The action is judged before the trigger, so "foo=bar" reports
  // InvalidAction although foo is no trigger either, and "++=x" does so while "++=ignore" reports
  // InvalidFormat. The prefixes global and all cannot go with a sequence, performable and
  // unconsumed can, and a repeated prefix is refused.
  const Case cases[] = {
      {"global:ctrl+a>b=quit", Error::InvalidFormat},
      {"all:a>b=quit", Error::InvalidFormat},
      {"performable:a>b=quit", {}},
      {"unconsumed:a>b=quit", {}},
      {"global:global:a=quit", Error::InvalidFormat},
      {"unconsumed:unconsumed:a=quit", Error::InvalidFormat},
      {"+=text:p", {}},
      {"ctrl++=text:p", {}},
      {"shift+==text:e", {}},
      {"ctrl+==ignore", {}},
      {"=+ctrl=ignore", {}},
      {"shift+:=text:x", {}},
      {"++=ignore", Error::InvalidFormat},
      {"ctrl+a+b=ignore", Error::InvalidFormat},
      {"ctrl+ctrl+a=ignore", Error::InvalidFormat},
      {"control+ctrl+a=ignore", Error::InvalidFormat},
      {"a>=ignore", Error::InvalidFormat},
      {">a=ignore", Error::InvalidFormat},
      {"a>>b=ignore", Error::InvalidFormat},
      {"=ignore", Error::InvalidFormat},
      {"++=x", Error::InvalidAction},
      {"ctrl=new_window", {}},
      {"Shift+a=ignore", Error::InvalidFormat},
      {"foo=new_window", Error::InvalidFormat},
      {"a=foo", Error::InvalidAction},
      {"a=", Error::InvalidFormat},
      {"foo=bar", Error::InvalidAction},
      {"a", Error::InvalidFormat},
      {"", Error::InvalidFormat},
      {"global:", Error::InvalidFormat},
  };
  for (const auto& c : cases) {
    // A fresh set for each row lets the error branch check that a refused text stored nothing, not
    // even the leader of a sequence.
    Set set;
    auto r = set.parseAndPut(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), *c.error) << c.text;
      EXPECT_TRUE(set.empty()) << c.text;
    } else {
      EXPECT_TRUE(r.ok()) << c.text;
    }
  }
  Set flags;
  ASSERT_TRUE(flags.parseAndPut("unconsumed:performable:a=quit").ok());
  const auto* v = flags.get(Trigger::unicode('a'));
  ASSERT_NE(v, nullptr);
  // Two different prefixes on one binding are both accepted and combine into a single flag value.
  EXPECT_EQ(v->leaf.flags.bits(), 8);
  // Performable bindings never enter the reverse map.
  EXPECT_FALSE(flags.getTrigger(act("quit")).has_value());

  Set eq;
  ASSERT_TRUE(eq.parseAndPut("ctrl+==ignore").ok());
  EXPECT_NE(eq.get(Trigger::unicode('=', mods::ctrl)), nullptr);
  ASSERT_TRUE(eq.parseAndPut("physical:zero=ignore").ok());
  EXPECT_NE(eq.get(Trigger::physical(Key::digit_0)), nullptr);
}

TEST(BindingSet, EventLookupOrder) {
  Set set;
  ASSERT_TRUE(set.parseAndPut("a=text:x").ok());
  ASSERT_TRUE(set.parseAndPut("KeyA=text:y").ok());
  // This press matches both bindings, the key by key_a and the character by "a", so the result
  // shows which is tried first.
  auto hit = set.getEvent(Key::key_a, "a", 'a', 0);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->value->leaf.action.str, "y");  // physical first, whatever the order
  // Case folding: ctrl+a matches a press whose text is "A".
  ASSERT_TRUE(set.parseAndPut("ctrl+b=quit").ok());
  // The unshifted code point is 0 here, so only the text "B" can match; it folds to 'b', and
  // caps_lock in the press is ignored.
  EXPECT_TRUE(set.getEvent(Key::unidentified, "B", 0, mods::ctrl | mods::caps_lock).has_value());
  // The unshifted code point, then the catch-all keys.
  EXPECT_TRUE(set.getEvent(Key::unidentified, "", 'b', mods::ctrl).has_value());
  // With no alt+z binding and no catch-all yet, the lookup ends empty; the same press is repeated
  // below as catch-alls are added.
  EXPECT_FALSE(set.getEvent(Key::unidentified, "z", 'z', mods::alt).has_value());
  ASSERT_TRUE(set.parseAndPut("catch_all=ignore").ok());
  auto any = set.getEvent(Key::unidentified, "z", 'z', mods::alt);
  ASSERT_TRUE(any.has_value());
  // A catch_all without modifiers also takes a press that has alt held.
  EXPECT_EQ(any->trigger, Trigger::catchAll());
  ASSERT_TRUE(set.parseAndPut("alt+catch_all=quit").ok());
  // A catch-all with the press's own modifiers is preferred to the bare one, which is still in the
  // set.
  EXPECT_EQ(set.getEvent(Key::unidentified, "z", 'z', mods::alt)->trigger,
            Trigger::catchAll(mods::alt));
}

TEST(BindingSet, RemoveRepairsReverse) {
  Set set;
  ASSERT_TRUE(set.parseAndPut("a=quit").ok());
  ASSERT_TRUE(set.parseAndPut("b=quit").ok());
  // Of two triggers for one action, the reverse lookup names the one bound last.
  EXPECT_EQ(set.getTrigger(act("quit")), Trigger::unicode('b'));
  set.remove(Trigger::unicode('b'));
  // Removing b must make the reverse lookup fall back to a, which is still bound to quit; simply
  // erasing the entry would lose it.
  EXPECT_EQ(set.getTrigger(act("quit")), Trigger::unicode('a'));
  set.remove(Trigger::unicode('a'));
  EXPECT_FALSE(set.getTrigger(act("quit")).has_value());
  ASSERT_TRUE(set.parseAndPut("a=quit").ok());
  ASSERT_TRUE(set.parseAndPut("a=unbind").ok());
  EXPECT_TRUE(set.empty());
}

TEST(BindingSet, CloneIsDeep) {
  std::string text = "ctrl+a>b=text:hi";
  Set set;
  ASSERT_TRUE(set.parseAndPut(text).ok());
  std::pmr::monotonic_buffer_resource arena;
  auto copy = set.clone(&arena);
  ASSERT_TRUE(copy.ok());
  // Overwriting the source text and clearing the original set expose any pointer the copy still
  // shares: the nested set under ctrl+a and the string "hi" must both be its own.
  text.assign(text.size(), '?');
  set.clear();
  const auto* leader = copy->get(Trigger::unicode('a', mods::ctrl));
  ASSERT_NE(leader, nullptr);
  ASSERT_TRUE(leader->isLeader());
  const auto* leaf = leader->leader->get(Trigger::unicode('b'));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->leaf.action.str, "hi");
}

// A sequence far deeper than any stack frame budget: storing, looking up, cloning,
// replacing and freeing it must not recurse once per level.
TEST(BindingSet, VeryLongSequences) {
  constexpr size_t kLevels = 30'000;
  std::string text;
  for (size_t i = 0; i < kLevels; ++i)
    text += "a>";
  std::string bound = text + "b=quit";
  Set set;
  ASSERT_TRUE(set.parseAndPut(bound).ok());
  // Follows leaders with a loop, not recursion, and returns how many it passed and whether quit is
  // bound to b in the innermost set. For "a>a>b=quit" it would give 2 and true.
  auto depth = [](const Set& root) {
    size_t levels = 0;
    const Set* s = &root;
    while (const auto* v = s->get(Trigger::unicode('a'))) {
      if (!v->isLeader()) break;
      s = v->leader;
      ++levels;
    }
    const auto* leaf = s->get(Trigger::unicode('b'));
    return std::pair{levels, leaf != nullptr && leaf->leaf.action == act("quit")};
  };
  EXPECT_EQ(depth(set), std::pair(kLevels, true));
  {
    // The inner block destroys the copy and then its arena before the original set is changed.
    std::pmr::monotonic_buffer_resource arena;
    auto copy = set.clone(&arena);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(depth(*copy), std::pair(kLevels, true));
  }
  // Unbinding the leaf removes every leader it leaves empty.
  ASSERT_TRUE(set.parseAndPut(text + "b=unbind").ok());
  // An empty root shows that the clean-up went up through all 30,000 levels and did not stop at
  // the innermost one.
  EXPECT_TRUE(set.empty());
  // Replacing a deep sequence by a single key frees the whole tree.
  ASSERT_TRUE(set.parseAndPut(bound).ok());
  ASSERT_TRUE(set.parseAndPut("a=new_window").ok());
  ASSERT_NE(set.get(Trigger::unicode('a')), nullptr);
  // The single key must replace the leader itself, so no part of the old sequence can be reached.
  EXPECT_FALSE(set.get(Trigger::unicode('a'))->isLeader());
  // And the destructor frees one still in place.
  ASSERT_TRUE(set.parseAndPut(bound).ok());
}

}  // namespace
}  // namespace nuvix::input

namespace nuvix::input {
namespace {

// Serves `budget` allocations from the heap, then fails; counts what is outstanding.
class FailingResource final : public std::pmr::memory_resource {
 public:
  // The budget only goes down; freeing memory does not give an allocation back, so once it is
  // spent the next request fails too.
  explicit FailingResource(size_t budget) : budget_(budget) {}
  size_t live() const { return live_; }

 private:
  void* do_allocate(size_t bytes, size_t align) override {
    // The check comes before either counter changes, so a refused request leaves live_ at the
    // number of blocks really handed out.
    if (budget_ == 0) throw std::bad_alloc();
    --budget_;
    ++live_;
    return std::pmr::new_delete_resource()->allocate(bytes, align);
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    --live_;
    std::pmr::new_delete_resource()->deallocate(p, bytes, align);
  }
  // Only the same object counts as equal, so containers do not free through one resource what
  // another one counted.
  bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
  size_t budget_;
  size_t live_ = 0;
};

TEST(BindingSetMemory, OutOfMemoryLeavesAUsableSet) {
  // Each round moves the first failure one allocation later, from the very first request onward,
  // so it strikes at different steps of storing the three bindings.
  for (size_t budget = 0; budget < 40; ++budget) {
    FailingResource mr(budget);
    {
      // The set lives in an inner block so that its destructor has returned all memory before
      // live() is read.
      Binding::Set set(&mr);
      auto first = set.parseAndPut("ctrl+a=quit");
      auto second = set.parseAndPut("ctrl+a>b>c=new_window");
      auto third = set.parseAndPut("x=text:y");
      for (const auto* r : {&first, &second, &third}) {
        // Any of the three insertions may fail, depending on the budget, but running out of memory
        // is the only accepted reason.
        if (!r->ok()) {
          EXPECT_EQ(r->error(), Binding::Error::OutOfMemory) << budget;
        }
      }
      // Only a stored sequence has a definite shape to check: ctrl+a must then be a leader,
      // whether or not quit was stored there before.
      if (second.ok()) {
        const auto* leader = set.get(Binding::Trigger::unicode('a', mods::ctrl));
        ASSERT_NE(leader, nullptr);
        EXPECT_TRUE(leader->isLeader());
      }
      // Whatever was stored can still be looked up and removed.
      set.remove(Binding::Trigger::unicode('a', mods::ctrl));
      // The trigger may never have been stored, so remove must also cope with one that is absent.
      set.remove(Binding::Trigger::unicode('x'));
      EXPECT_EQ(set.get(Binding::Trigger::unicode('x')), nullptr);
    }
    // Zero is required for budgets that ran out halfway as well, so an insertion that fails must
    // not lose the blocks it already took.
    EXPECT_EQ(mr.live(), 0u) << budget;
  }
}

}  // namespace
}  // namespace nuvix::input
