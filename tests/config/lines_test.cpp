/*
 * Checks how configuration text becomes arguments of the form "--key=value", and the small types
 * that go with it. A reader feeds LineIterator, whose next yields either an argument or a problem
 * and finishes with no value; the iterator also supplies the line number and file name for
 * messages. The remaining tests cover the text of diagnostics, the list that stores them, and the
 * conditions that decide whether a recorded step applies. Texts made in an arena are checked
 * before that arena is destroyed.
 */
#include "config/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/replay.h"
#include "support/log_capture.h"

namespace nuvix::config {
namespace {

using Kind = LineIterator::Kind;

// The arguments of a text, problems written as "!" and the error's name.
std::vector<std::string> arguments(LineIterator& it) {
  std::vector<std::string> out;
  while (auto line = it.next()) {
    if (line->kind == Kind::argument)
      out.emplace_back(line->argument);
    else
      out.push_back(std::string("!").append(errorName(line->error)));
  }
  return out;
}

// The iterator reads from r, so both live here until the text is used up; the strings returned are
// copies.
std::vector<std::string> arguments(std::string_view text) {
  StringReader r(text);
  LineIterator it(r, "cfg");
  return arguments(it);
}

using V = std::vector<std::string>;

TEST(LineIterator, Syntax) {
  EXPECT_EQ(arguments("font-size = 14"), V{"--font-size=14"});
  EXPECT_EQ(arguments("font-thicken"), V{"--font-thicken"});
  // The first equals sign splits key from value, so later ones belong to the value.
  EXPECT_EQ(arguments("palette = 0=#ff0000"), V{"--palette=0=#ff0000"});
  EXPECT_EQ(arguments("title =\ntitle = \"\"\n"), (V{"--title=", "--title="}));
  EXPECT_EQ(arguments("title = \"  a b  \""), V{"--title=  a b  "});
  EXPECT_EQ(arguments("title = \"abc"), V{"--title=\"abc"});
  // A lone quote is both the first and the last character but not a pair, so it stays. Removing
  // quotes takes two of them, and just the outer pair goes, as the next case shows.
  EXPECT_EQ(arguments("title = \""), V{"--title=\""});
  EXPECT_EQ(arguments("title = \"a\"b\""), V{"--title=a\"b"});
  // A hash begins a comment only as the first visible character of a line; after a value it is
  // ordinary text.
  EXPECT_EQ(arguments("font-family = a # b"), V{"--font-family=a # b"});
  EXPECT_EQ(arguments("   # comment\n#x=y"), V{});
  EXPECT_EQ(arguments("a = b\r\n"), V{"--a=b"});
  EXPECT_EQ(arguments("a = b\n"), arguments("a = b"));
  EXPECT_EQ(arguments("= 1"), V{"--=1"});
  EXPECT_EQ(arguments("my key = v"), V{"--my key=v"});
  EXPECT_EQ(arguments("\t k\t=\tv \t\r"), V{"--k=v"});
  EXPECT_EQ(arguments("a=b\nc"), (V{"--a=b", "--c"}));  // the last line needs no line feed
}

TEST(LineIterator, CountsEveryLine) {
  StringReader r("\n   \n# c\n\t\r\n\nkey = v\n\n");
  LineIterator it(r, "cfg");
  auto line = it.next();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->argument, "--key=v");
  EXPECT_EQ(it.line(), 6u);
  EXPECT_FALSE(it.next().has_value());
  EXPECT_EQ(it.line(), 7u);
}

TEST(LineIterator, LongLinesAreProblemsAndTheFileGoesOn) {
  nuvix::testing::LogCapture logs;
  const std::string fits(LineIterator::kMaxLine, 'k');
  // The limit applies to the line without its line feed: 4094 bytes pass, 4095 do not. The two
  // dashes put in front of the argument do not count.
  const std::string over(LineIterator::kMaxLine + 1, 'k');
  const std::string text = fits + "\n" + over + "\nfont-size = 3\n";
  StringReader r(text);
  LineIterator it(r, "/p/config");
  auto a = it.next();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->argument, std::string("--").append(fits));
  auto b = it.next();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->kind, Kind::too_long);
  EXPECT_EQ(it.line(), 2u);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(cli): cannot read from \"/p/config\": error.WriteFailed"));

  Arena* arena = Arena::create(Allocator::heap());
  auto d = it.problemDiagnostic(*arena, *b);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->toString(), "/p/config:2: line longer than 4094 bytes, skipped");
  Arena::destroy(arena);

  auto c = it.next();
  ASSERT_TRUE(c.has_value());
  // The rest of the long line was dropped up to its line feed, so no tail of it shows up as a key
  // and the numbering stays right.
  EXPECT_EQ(c->argument, "--font-size=3");
  EXPECT_EQ(it.line(), 3u);
  EXPECT_FALSE(it.next().has_value());
}

// Yields its chunks in order; an empty chunk is a failed read.
class ScriptedReader final : public Reader {
 public:
  explicit ScriptedReader(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  Result<size_t, Error> read(char* buf, size_t len) override {
    // Zero bytes mean the end of the input, unlike a failed read, which is an error.
    if (next_ >= chunks_.size()) return size_t{0};
    // The position moves on before the chunk is looked at, so a failure uses up its entry and the
    // next call gets the following one. One call takes one chunk, which therefore has to fit in
    // len.
    const std::string& c = chunks_[next_++];
    if (c.empty()) return Err(Error::ReadFailed);
    const size_t n = std::min(len, c.size());
    std::memcpy(buf, c.data(), n);
    return n;
  }

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
};

TEST(LineIterator, ReadErrorsAreProblemsAndTheFileGoesOn) {
  nuvix::testing::LogCapture logs;
  ScriptedReader r({"a = 1\n", "", "b = 2\n"});
  LineIterator it(r, "f");
  EXPECT_EQ(arguments(it), (V{"--a=1", "!ReadFailed", "--b=2"}));
  EXPECT_TRUE(logs.hasStderrLine("warning(cli): cannot read from \"f\": error.ReadFailed"));

  // A reader that keeps failing ends the file after one problem.
  ScriptedReader broken({"a = 1\n", "", "", "", "x = 1\n"});
  LineIterator it2(broken, "f");
  // The second failure in a row ends the input without another problem, so "x = 1" is not reached.
  EXPECT_EQ(arguments(it2), (V{"--a=1", "!ReadFailed"}));
}

TEST(LineIterator, Location) {
  Arena* arena = Arena::create(Allocator::heap());
  StringReader r("a=1\n\nb=2");
  LineIterator it(r, "/etc/x");
  ASSERT_TRUE(it.next());
  ASSERT_TRUE(it.next());
  auto loc = it.location(*arena);
  ASSERT_TRUE(loc.ok());
  EXPECT_EQ(loc->kind, Location::Kind::file);
  EXPECT_EQ(loc->path, "/etc/x");
  // The path is copied into the arena, so a location does not depend on the iterator's own text.
  EXPECT_NE(loc->path.data(), it.filepath().data());
  EXPECT_EQ(loc->line, 3u);
  StringReader r2("a=1");
  LineIterator none(r2, "");
  ASSERT_TRUE(none.next());
  // An empty file name means there is no place to report, even though a line was read.
  EXPECT_EQ(none.location(*arena)->kind, Location::Kind::none);
  Arena::destroy(arena);
}

TEST(Diagnostics, Format) {
  const std::pair<Diagnostic, const char*> cases[] = {
      {{Location::file("path", 3), "font-size", "invalid value \"x\""},
       "path:3:font-size: invalid value \"x\""},
      {{Location::file("path", 3), "", "m"}, "path:3: m"},
      {{Location::cli(2), "font-size", "m"}, "cli:2:font-size: m"},
      {{Location::cli(12), "", "m"}, "cli:12: m"},
      {{Location::none(), "key", "m"}, "key: m"},
      {{Location::none(), "", "m"}, "m"},
  };
  for (const auto& [d, want] : cases)
    EXPECT_EQ(d.toString(), want);
}

TEST(Diagnostics, ListKeepsTexts) {
  Arena* arena = Arena::create(Allocator::heap());
  DiagnosticList list;
  for (size_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(list.append(*arena, {Location::cli(i), "k", "m"}).ok());
    ASSERT_EQ(list.size(), i);
    EXPECT_EQ(list.text(i - 1), std::string("cli:").append(std::to_string(i)).append(":k: m"));
    // The byte after the text is a terminator, so the text can also be used as a C string.
    EXPECT_EQ(list.text(i - 1).data()[list.text(i - 1).size()], '\0');
  }
  // An index past the end gives an empty text.
  EXPECT_EQ(list.text(20), "");
  Arena::destroy(arena);
}

TEST(Conditional, Matching) {
  using namespace conditional;
  const State light{Theme::light, Os::ios};
  const State dark{Theme::dark, Os::ios};
  const Conditional is_light{Key::theme, Conditional::Op::eq, "light"};
  const Conditional not_light{Key::theme, Conditional::Op::ne, "light"};
  EXPECT_TRUE(is_light.match(light));
  EXPECT_FALSE(is_light.match(dark));
  EXPECT_FALSE(not_light.match(light));
  EXPECT_TRUE(not_light.match(dark));
  EXPECT_TRUE((Conditional{Key::os, Conditional::Op::eq, "ios"}.match(light)));
  // The value is compared with the state's name letter by letter, so case matters.
  EXPECT_FALSE((Conditional{Key::os, Conditional::Op::eq, "iOS"}.match(light)));
  EXPECT_EQ(osName(Os::linux_), "linux");
  EXPECT_EQ(osName(Os::vulkan), "vulkan");
  // A value outside the named systems still gets a name.
  EXPECT_EQ(osName(static_cast<Os>(63)), "other");

  Arena* arena = Arena::create(Allocator::heap());
  ReplayStep step{ReplayStep::Kind::conditional_argument, "--x=1", {}, {}};
  EXPECT_TRUE(step.applies(dark));  // no conditions: always
  ASSERT_TRUE(step.conditions.append(*arena, is_light));
  // Once a condition is added, the same step applies only in a state that matches it.
  EXPECT_TRUE(step.applies(light));
  EXPECT_FALSE(step.applies(dark));
  Arena::destroy(arena);

  Set s;
  EXPECT_TRUE(s.empty());
  s.insert(Key::theme);
  EXPECT_TRUE(s.contains(Key::theme));
  EXPECT_FALSE(s.contains(Key::os));
  // The theme key occupies the lowest bit of the set.
  EXPECT_EQ(s.bits, 1);
}

}  // namespace
}  // namespace nuvix::config
