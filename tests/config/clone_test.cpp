/*
 * Checks that a cloned configuration is complete and stands on its own. A source is built from the
 * defaults, filled through StringReader, LineIterator, FileArgs and loadIter, then cloned, and the
 * copy is compared with it. Config is released by an explicit deinit, so source and copy need a
 * call each, and the copy may share no memory with a source released before it. The last test runs
 * the copy on an allocator with a small budget and checks that nothing stays allocated.
 */
#include "config/clone.h"

#include <gtest/gtest.h>

#include "config/finalize.h"
#include "config/load.h"
#include "support/failing_allocator.h"

namespace nuvix::config {
namespace {

TEST(Clone, OutlivesItsSource) {
  Config src = *Config::makeDefault(Allocator::heap());
  const std::string_view text =
      "font-family = A\nfont-family = B\nfont-family = C\ntitle = hello\nclass =\n"
      "keybind = ctrl+a=new_window\nenv = K=V\nconfig-file = ?/x\ncommand = direct:vim a\n"
      "theme = light:x,dark:y\nnope = 1\nfont-style = Heavy\n";
  StringReader reader(text);
  LineIterator lines(reader, "/etc/cfg");
  FileArgs source(lines);
  // The load succeeds although "nope" is no key: that line becomes the one diagnostic the copy is
  // expected to carry.
  ASSERT_TRUE(loadIter(src, Allocator::heap(), source).ok());
  // Set by hand so that the copy can be seen to drop it: the flag is loading state, and the clone
  // starts with it off.
  src.font_family.replace_next = true;
  src._conditional_set.insert(conditional::Key::theme);
  // Text and step count are taken out before deinit, because afterwards the source can no longer
  // be asked for them.
  const std::string diag(src._diagnostics.text(0));

  Config c = *clone(src, Allocator::heap());
  const size_t steps = src._replay_steps.size();
  src.deinit();

  ASSERT_EQ(c.font_family.list.size(), 3u);
  EXPECT_EQ(c.font_family.list[2], "C");
  EXPECT_FALSE(c.font_family.replace_next);
  EXPECT_EQ(c.title, "hello");
  EXPECT_EQ(c.env.get("K") ? *c.env.get("K") : "", "V");
  EXPECT_EQ(c.config_file.list[0].path, "/x");
  EXPECT_EQ(c.config_file.list[0].kind, Path::Kind::optional);
  EXPECT_EQ(c.command->args[1], "a");
  EXPECT_EQ(c.theme->dark, "y");
  EXPECT_EQ(c.font_style.name, "Heavy");
  EXPECT_TRUE(c._conditional_set.contains(conditional::Key::theme));
  ASSERT_EQ(c._diagnostics.size(), 1u);
  EXPECT_EQ(c._diagnostics.text(0), diag);
  EXPECT_EQ(c._replay_steps.size(), steps);
  // Replay steps keep the setting in its command-line form, so the line "font-family = A" is found
  // as "--font-family=A".
  EXPECT_EQ(c._replay_steps[0].text, "--font-family=A");
  // Looks the binding up from action to trigger, which shows that the reverse map was carried over
  // along with the bindings themselves.
  auto t = c.keybind.set->getTrigger(
      input::Binding::Action::of(input::Binding::Action::Tag::new_window));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->toString(), "ctrl+a");
  c.deinit();
}

// The copy holds what the source holds and nothing else: the defaults when the source
// kept them, none of them when the source cleared them.
TEST(Clone, CopiesDefaultsOnlyAsTheSourceHasThem) {
  for (const std::string_view text :
       {std::string_view(""), std::string_view("keybind = clear\ncommand-palette-entry =\n"
                                               "link =\n")}) {
    Config src = *Config::makeDefault(Allocator::heap());
    StringReader reader(text);
    LineIterator lines(reader, "cfg");
    FileArgs source(lines);
    ASSERT_TRUE(loadIter(src, Allocator::heap(), source).ok());
    Config c = *clone(src, Allocator::heap());
    ASSERT_NE(c.keybind.set, nullptr);
    EXPECT_EQ(c.keybind.set->size(), src.keybind.set->size()) << text;
    EXPECT_EQ(c.command_palette_entry.list.size(), src.command_palette_entry.list.size()) << text;
    EXPECT_EQ(c.link.list.size(), src.link.list.size()) << text;
    // Equal sizes would also hold if both sides were empty. For the untouched defaults the lists
    // are therefore checked to have entries.
    if (text.empty()) {
      EXPECT_GT(c.keybind.set->size(), 0u);
      EXPECT_GT(c.command_palette_entry.list.size(), 0u);
      EXPECT_EQ(c.link.list.size(), 1u);
    }
    src.deinit();
    c.deinit();
  }
}

TEST(Clone, OutOfMemoryLeavesNothing) {
  Config src = *Config::makeDefault(Allocator::heap());
  ASSERT_TRUE(parseIntoField(src, "title", "x").ok());
  // The source lives on the heap, so the budget limits the clone alone. Success and failure are
  // both accepted here; what counts is that nothing remains allocated once a successful copy has
  // been released.
  for (size_t budget = 0; budget < 6; ++budget) {
    testing::FailingAllocator fa(budget);
    auto r = clone(src, fa.allocator());
    if (r) r->deinit();
    EXPECT_EQ(fa.live(), 0u) << budget;
  }
  src.deinit();
}

}  // namespace
}  // namespace nuvix::config
