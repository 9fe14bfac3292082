/*
 * Parses small argument lists in-process and checks the stored values, the errors and the printed
 * diagnostics. ArgsFixtureSet holds the fields, and its options() describes them to the parser,
 * which writes its results back into them. parseArgs puts a program name in front and runs one
 * parse. Without a diagnostics list the parse ends at the first problem; with one it records the
 * problem and goes on, though a help request ends both kinds.
 */
#include "cli/args.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace nuvix::cli::args {
namespace {

constexpr std::string_view kStyles[] = {"regular", "bold", "italic", "bold_italic"};

// The options of one parse, with their fields.
struct ArgsFixtureSet {
  bool docs = false;
  // Starts as true so that a reset by "--on=" can be told apart from a plain false.
  bool on = true;
  std::optional<std::string> family;
  std::optional<size_t> style = 0;
  std::optional<size_t> presentation;
  std::optional<uint64_t> count;
  std::vector<Option> options() {
    // Static, so the names still exist when the returned options are used after this call.
    static constexpr std::string_view kPresentations[] = {"text", "emoji"};
    return {Option::flag("docs", docs),
            Option::flag("on", on),
            Option::string("family", family),
            Option::oneOf("style", style, kStyles),
            Option::oneOf("presentation", presentation, kPresentations, true),
            Option::number("count", count, parseDecimal)};
  }
};

Result<void, Error> parseArgs(ArgsFixtureSet& set, std::vector<const char*> argv,
                              std::vector<Diagnostic>* diagnostics = nullptr) {
  argv.insert(argv.begin(), "nuvix");
  // A named local keeps the options alive until parse has returned.
  const auto options = set.options();
  ArgsIterator it(argv);
  return parse({.options = options, .diagnostics = diagnostics}, it);
}

TEST(CliArgs, IteratorSkipsSelectorsButCountsThem) {
  const char* argv[] = {"nuvix", "+list-fonts", "--a", "", "+x", "--b"};
  ArgsIterator it(argv);
  EXPECT_EQ(it.next(), "--a");
  // taken() includes the program name and skipped selectors, less one: "--a" is argv[2] and gives
  // 2, "--b" is argv[5] and gives 5. Diagnostics show positions on the same scale.
  EXPECT_EQ(it.taken(), 2u);
  // An empty argument is handed out like others; the end is nullopt.
  EXPECT_EQ(it.next(), "");
  EXPECT_EQ(it.next(), "--b");
  EXPECT_EQ(it.taken(), 5u);
  EXPECT_EQ(it.next(), std::nullopt);
  // No program name at all must also be accepted.
  ArgsIterator empty(std::span<const char* const>{});
  EXPECT_EQ(empty.next(), std::nullopt);
}

TEST(CliArgs, ValuesByKind) {
  ArgsFixtureSet s;
  // The first "=" ends the key, so "--family=A=B" stores "A=B" and, further down, "--family==x"
  // stores "=x".
  ASSERT_TRUE(parseArgs(s, {"--docs", "--on=false", "--family=A=B", "--style=bold",
                            "--presentation=emoji", "--count=42"}));
  EXPECT_TRUE(s.docs);
  EXPECT_FALSE(s.on);
  EXPECT_EQ(s.family, "A=B");
  EXPECT_EQ(s.style, 1u);
  EXPECT_EQ(s.presentation, 1u);
  EXPECT_EQ(s.count, 42u);
  // An empty value puts each option back to its default; a later option wins.
  s = ArgsFixtureSet{};
  ASSERT_TRUE(parseArgs(s, {"--docs", "--on=false", "--style=bold", "--presentation=emoji",
                            "--count=42", "--docs=", "--on=", "--family=", "--style=",
                            "--presentation=", "--count=", "--family==x", "--family=y"}));
  EXPECT_FALSE(s.docs);
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.family, "y");
  EXPECT_EQ(s.style, 0u);
  EXPECT_EQ(s.presentation, std::nullopt);
  EXPECT_EQ(s.count, std::nullopt);
  ASSERT_TRUE(parseArgs(s, {"--family==x"}));
  EXPECT_EQ(s.family, "=x");
}

TEST(CliArgs, FailingSetStopsAtFirstProblem) {
  struct Case {
    std::vector<const char*> argv;
    std::string_view error;
  };
  // A value must be joined with "=", so "--family" followed by "Mono" lacks one. "--help=true" is
  // no help request, just an unknown key. The long number is 2^64, one above what uint64_t holds.
  // The last two cases show that order decides: whichever of help and error comes first ends the
  // parse.
  const Case cases[] = {
      {{"--nope"}, "InvalidField"},
      {{"-x"}, "InvalidField"},
      {{"word"}, "InvalidField"},
      {{""}, "InvalidField"},
      {{"--"}, "InvalidField"},
      {{"--help=true"}, "InvalidField"},
      {{"--docs=yes"}, "InvalidValue"},
      {{"--docs=True"}, "InvalidValue"},
      {{"--family", "Mono"}, "ValueRequired"},
      {{"--style=Bold"}, "InvalidValue"},
      {{"--count=-1"}, "InvalidValue"},
      {{"--count=18446744073709551616"}, "InvalidValue"},
      {{"--help"}, "ActionHelpRequested"},
      {{"--docs", "-h", "--nope"}, "ActionHelpRequested"},
      {{"--nope", "--help"}, "InvalidField"},
  };
  for (const auto& c : cases) {
    ArgsFixtureSet s;
    auto r = parseArgs(s, c.argv);
    ASSERT_FALSE(r) << c.argv[0];
    EXPECT_EQ(r.error().name, c.error) << c.argv[0];
  }
  for (auto word : {"1", "t", "T", "true"}) {
    ArgsFixtureSet s;
    // The temporary string lives to the end of the full expression, so its pointer stays valid
    // throughout the parse.
    ASSERT_TRUE(parseArgs(s, {(std::string("--docs=") + word).c_str()}));
    EXPECT_TRUE(s.docs) << word;
  }
}

TEST(CliArgs, CollectingSetRecordsAndGoesOn) {
  ArgsFixtureSet s;
  std::vector<Diagnostic> d;
  ASSERT_TRUE(parseArgs(
      s, {"--family", "Mono", "--style=heavy", "--presentation=x", "--zz", "--docs"}, &d));
  EXPECT_TRUE(s.docs);
  // Six arguments give five problems: "--family" and the "Mono" after it count separately, and the
  // final "--docs" is still applied.
  ASSERT_EQ(d.size(), 5u);
  std::vector<std::string> texts;
  for (const auto& x : d) {
    std::string t;
    x.format(t);
    texts.push_back(t);
  }
  EXPECT_EQ(texts[0], "cli:1:family: value required");
  EXPECT_EQ(texts[1], "cli:2:Mono: invalid field");
  EXPECT_EQ(texts[2],
            "cli:3:style: invalid value \"heavy\", valid values are: regular, bold, italic, "
            "bold_italic");
  // Unlike style, presentation is declared with a trailing true, and its message leaves out the
  // valid values.
  EXPECT_EQ(texts[3], "cli:4:presentation: invalid value \"x\"");
  EXPECT_EQ(texts[4], "cli:5:zz: unknown field");
  // A help request still ends a collecting parse.
  std::vector<Diagnostic> d2;
  auto r = parseArgs(s, {"--zz", "--help"}, &d2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), errors::ActionHelpRequested);
}

TEST(CliArgs, PrintsOnlyDiagnosticsOfItsOptions) {
  ArgsFixtureSet s;
  std::vector<Diagnostic> d;
  // Four problems are recorded, but the two whose key names an option are printed: "style" counts
  // although it came without dashes, while "zz" and "plain" are passed over.
  ASSERT_TRUE(parseArgs(s, {"--family", "style", "--zz", "plain"}, &d));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Writer w(fds[1], 1024);
  const auto options = s.options();
  auto printed = printDiagnostics(options, d, w);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed, 2u);
  // The text waits in the writer's buffer until the flush, which must precede closing the
  // descriptor. It is short enough for the pipe to hold, so nobody has to read meanwhile.
  ASSERT_TRUE(w.flush());
  ::close(fds[1]);
  char buf[256] = {};
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
            "config error: cli:1:family: value required\n"
            "config error: cli:2:style: invalid field\n");
}

}  // namespace
}  // namespace nuvix::cli::args
