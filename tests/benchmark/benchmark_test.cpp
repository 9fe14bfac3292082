// The benchmark drivers: option lexing and parsing, the runner, and each benchmark's
// success or failure on small generated files. Results are booleans and terminal state,
// never times.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "benchmark/cli.h"
#include "benchmark/options.h"
#include "benchmark/parser_stream.h"
#include "benchmark/runner.h"
#include "benchmark/unicode.h"
#include "nuvix.h"
#include "support/log_capture.h"
#include "terminal/format/formatter.h"

namespace nuvix::benchmark {
namespace {

using cli::args::Option;

// A file under the test's temporary directory holding `bytes`; removed at the end.
class BenchDataFile {
 public:
  // The stream is a temporary, so it is flushed and closed before the constructor returns and a
  // benchmark can open the path at once. Binary mode keeps "\r\n" and malformed UTF-8 byte for
  // byte. The name is part of the path, so two live objects with one name would share a file.
  BenchDataFile(const std::string& name, const std::string& bytes)
      : path_(::testing::TempDir() + "nuvix-bench-" + name) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~BenchDataFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // The path is not quoted, so this word survives the option lexer only while the path holds no
  // blanks.
  std::string option() const { return "--data=" + path_; }

 private:
  std::string path_;
};

// Builds one record of osc-parser input: the length as eight bytes, low byte first, then the
// payload. For 4097 (0x1001) the header is 01 10 followed by six zero bytes. The payload stops at
// 5000 bytes while the header keeps the full length, so a larger length gives a record that is cut
// short.
std::string oscRecord(size_t length, char fill = 'x') {
  std::string out;
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  out.append(std::min<size_t>(length, 5000), fill);
  return out;
}

TEST(BenchmarkOptionLexer, SplitsWordsAsACommandLine) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // Backslashes are special only in front of a double quote: each pair becomes one backslash, and
  // an odd one left over makes the quote literal. So two before a quote give one backslash and
  // open a quoted part, while three give a backslash and a plain quote. Single quotes group
  // nothing. A quoted empty string is a word, but blank text gives none.
  const Case cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"--data=a --mode=simd", {"--data=a", "--mode=simd"}},
      {"\"--data=a b\"", {"--data=a b"}},
      {"--data=\"a b\"c", {"--data=a bc"}},
      {"--data='a b'", {"--data='a", "b'"}},
      {R"(--data=a\b)", {R"(--data=a\b)"}},
      {R"(--data=a\\"b c")", {R"(--data=a\b c)"}},
      {R"(--data=a\"b c)", {R"(--data=a"b)", "c"}},
      {R"(--data=a\\\"b c)", {R"(--data=a\"b)", "c"}},
      {"\"\"", {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitWords(c.text), c.words) << c.text;
}

TEST(BenchmarkOptionLexer, ParsesSixteenBitIntegers) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> value;
  };
  // An empty value means the text is refused. The prefixes are accepted only with at least one
  // digit of their base, so "0x" and "0b102" fail, and an underscore must stand singly between
  // digits. 0x30, 0o60 and 0b110000 are all 48. The limit is inclusive: 65535 passes and 65536
  // does not.
  const Case cases[] = {
      {"0", 0},     {"48", 48},       {"+48", 48},     {"0x30", 48},     {"0X30", 48},
      {"0o60", 48}, {"0b110000", 48}, {"1_000", 1000}, {"65535", 65535}, {"65536", {}},
      {"-1", {}},   {"", {}},         {"0x", {}},      {"_1", {}},       {"1_", {}},
      {"1__0", {}}, {"0b102", {}},    {"12a", {}},     {"+", {}},        {"0xffff", 65535},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseU16(c.text), c.value) << c.text;
}

// The initial values double as the defaults: an option given with an empty value goes back to
// them, which is why rows starts at a number no other case produces.
struct ParsedOptions {
  std::optional<std::string> data;
  std::optional<size_t> mode = 0;
  std::optional<uint64_t> rows = 80;
};

TEST(BenchmarkOptionParser, AppliesWordsToTheOptionRecord) {
  struct Case {
    std::string text;
    std::string_view error;  // empty: success
    std::optional<std::string> data;
    // An index into kCodepointWidthModes, not a name; "simd" is entry 2.
    size_t mode;
    uint64_t rows;
  };
  // Words apply from left to right, so the last one wins. An empty value after "=" restores the
  // default, as in "--mode=table --mode=", which ends at 0, whereas a missing "=" is
  // ValueRequired. Names and mode values are case-sensitive, and a word without a known "--name"
  // is InvalidField.
  const Case cases[] = {
      {"", "", {}, 0, 80},
      {"--terminal-rows=0x30", "", {}, 0, 48},
      {"--terminal-rows=1_000", "", {}, 0, 1000},
      {"--terminal-rows=65536", "InvalidValue", {}, 0, 80},
      {"--terminal-rows=-1", "InvalidValue", {}, 0, 80},
      {"--mode=table --mode=", "", {}, 0, 80},
      {"--mode=SIMD", "InvalidValue", {}, 0, 80},
      {"--mode", "ValueRequired", {}, 0, 80},
      {"mode=simd", "InvalidField", {}, 0, 80},
      {"--", "InvalidField", {}, 0, 80},
      {"-", "InvalidField", {}, 0, 80},
      {"--colour=1", "InvalidField", {}, 0, 80},
      {"--data=a --data=b", "", "b", 0, 80},
      {"\"--data=a b\" --mode=simd", "", "a b", 2, 80},
      {"--data=a --data=", "", {}, 0, 80},
  };
  for (const auto& c : cases) {
    // The options write through to this record's fields, so it must outlive them, and a new one
    // per case keeps earlier values out.
    ParsedOptions o;
    const Option options[] = {Option::string("data", o.data),
                              Option::oneOf("mode", o.mode, kCodepointWidthModes),
                              Option::number("terminal-rows", o.rows, &parseU16)};
    auto r = parseOptions(options, c.text);
    // Only the error name is compared for a failing case; the data, mode and rows listed beside it
    // are not checked.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().name;
      EXPECT_EQ(o.data, c.data) << c.text;
      EXPECT_EQ(o.mode, c.mode) << c.text;
      EXPECT_EQ(o.rows, c.rows) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().name, c.error) << c.text;
    }
  }
}

// A benchmark whose operations count their calls and fail on request.
struct Counted {
  int setups = 0, steps = 0, teardowns = 0;
  bool fail_setup = false, fail_step = false;
  // The operations are given in the order step, setup, teardown, not the order they run in. The
  // lambdas capture nothing and reach the counters through the state pointer, so this object must
  // outlive the returned benchmark.
  Benchmark benchmark() {
    return {this,
            [](void* s) -> Res {
              auto& c = *static_cast<Counted*>(s);
              // Counted before the failure check, so a failed step still shows up in the total.
              ++c.steps;
              if (c.fail_step) return Err(Error{"Boom"});
              return ok();
            },
            [](void* s) -> Res {
              auto& c = *static_cast<Counted*>(s);
              ++c.setups;
              if (c.fail_setup) return Err(Error{"Boom"});
              return ok();
            },
            [](void* s) { ++static_cast<Counted*>(s)->teardowns; }};
  }
};

TEST(BenchmarkRunner, RunsOneStepOnceAndAtLeastOneForADuration) {
  Counted c;
  auto once = c.benchmark().run(Benchmark::Once{});
  ASSERT_TRUE(once);
  EXPECT_EQ(once->iterations, 1u);
  // A zero duration has already elapsed at the start, yet one step must still run, so the
  // iteration count is never zero here.
  auto zero = c.benchmark().run(Benchmark::Duration{0});
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->iterations, 1u);
  // How many steps fit depends on the machine, so only the lower bound on the duration is fixed;
  // the count is tied to the steps seen below.
  auto some = c.benchmark().run(Benchmark::Duration{200'000});
  ASSERT_TRUE(some);
  EXPECT_GE(some->duration, 200'000u);
  EXPECT_EQ(c.setups, 3);
  EXPECT_EQ(c.teardowns, 3);
  // One step from the single run, one from the zero duration, and the rest from the timed run.
  EXPECT_EQ(c.steps, static_cast<int>(2 + some->iterations));
}

TEST(BenchmarkRunner, AFailedSetupRunsNothingAndAFailedStepStillTearsDown) {
  Counted bad_setup;
  bad_setup.fail_setup = true;
  auto r = bad_setup.benchmark().run(Benchmark::Once{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().name, "Boom");
  EXPECT_EQ(bad_setup.steps, 0);
  // Teardown is skipped when setup fails, so a setup that fails halfway cannot rely on it to
  // release anything.
  EXPECT_EQ(bad_setup.teardowns, 0);

  Counted bad_step;
  bad_step.fail_step = true;
  // The duration is long enough that stopping after one step can only come from the error, not
  // from time running out.
  r = bad_step.benchmark().run(Benchmark::Duration{1'000'000'000});
  ASSERT_FALSE(r);
  EXPECT_EQ(bad_step.steps, 1);
  EXPECT_EQ(bad_step.teardowns, 1);
}

TEST(BenchmarkCli, UnknownActionsAreWarnedExactly) {
  // Near misses of real names: a changed ending, different case, nothing at all, and a trailing
  // blank. Names are matched without trimming or case folding, and the warning repeats them
  // unchanged.
  for (const char* name : {"terminal-parsed", "Is-Symbol", "", "osc-parser "}) {
    testing::LogCapture logs;
    EXPECT_FALSE(runCli(name, ""));
    EXPECT_TRUE(logs.hasStderrLine(std::string("warning(benchmark): unknown action=") + name))
        << logs.stderrText();
  }
}

TEST(BenchmarkCli, EveryBenchmarkRunsWithDefaultsAndNoData) {
  for (const char* name : {"codepoint-width", "grapheme-break", "screen-clone", "terminal-parser",
                           "terminal-stream", "is-symbol", "osc-parser"}) {
    testing::LogCapture logs;
    EXPECT_TRUE(runCli(name, "")) << name << logs.stderrText();
    // The exported entry point must accept the same names and empty options as runCli.
    EXPECT_TRUE(nuvix_benchmark_cli(name, "")) << name;
  }
  for (const char* mode : {"noop", "wcwidth", "simd", "table"})
    EXPECT_TRUE(runCli("codepoint-width", std::string("--mode=") + mode)) << mode;
}

TEST(BenchmarkCli, OptionErrorsAndAMissingFileFailTheRun) {
  struct Case {
    const char* action;
    std::string options;
    std::string line;
  };
  // Nothing creates this path, which holds only as long as no BenchDataFile in this file is named
  // "missing".
  const std::string missing = "--data=" + ::testing::TempDir() + "nuvix-bench-missing";
  // parseU16 accepts 0, but a terminal without rows or columns is still refused as InvalidValue.
  // Each action has its own options, so "--mode" is unknown to osc-parser. A missing file fails
  // setup even in noop mode, and the runner then reports BenchmarkFailed whatever the cause.
  const Case cases[] = {
      {"terminal-stream", "--terminal-rows=0",
       "warning(benchmark): failed to run action=terminal-stream err=error.InvalidValue"},
      {"terminal-stream", "--terminal-cols=0",
       "warning(benchmark): failed to run action=terminal-stream err=error.InvalidValue"},
      {"osc-parser", "--mode=table",
       "warning(benchmark): failed to run action=osc-parser err=error.InvalidField"},
      {"grapheme-break", "--mode",
       "warning(benchmark): failed to run action=grapheme-break err=error.ValueRequired"},
      {"terminal-parser", missing,
       "warning(terminal-stream-bench): error opening data file err=error.FileNotFound"},
      {"osc-parser", missing,
       "warning(osc-parser-bench): error opening data file err=error.FileNotFound"},
      {"codepoint-width", missing + " --mode=noop",
       "warning(benchmark): failed to run action=codepoint-width err=error.BenchmarkFailed"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    EXPECT_FALSE(runCli(c.action, c.options)) << c.options;
    EXPECT_TRUE(logs.hasStderrLine(c.line)) << c.options << "\n" << logs.stderrText();
  }
}

TEST(BenchmarkCli, OscRecordsAreParsedOrRefusedByLength) {
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
  };
  // A payload of 4096 bytes is the largest accepted. Input that ends inside a length or a payload
  // ends the run without an error: "short-payload" keeps 8 header bytes and 42 of the 100
  // promised. In "long-value" the replacement puts 5 bytes in place of 2, so 3 bytes remain after
  // the declared 4000 and are read as a cut-off length.
  const Case cases[] = {
      {"empty", "", true},
      {"zero", oscRecord(0), true},
      {"full", oscRecord(4096) + oscRecord(3), true},
      {"over", oscRecord(4097), false},
      {"short-length", oscRecord(2) + std::string(3, '\0'), true},
      {"short-payload", oscRecord(2) + oscRecord(100).substr(0, 50), true},
      {"long-value", oscRecord(4000, '5').replace(8, 2, "52;c;"), true},
  };
  for (const auto& c : cases) {
    BenchDataFile file("osc-" + c.name, c.bytes);
    testing::LogCapture logs;
    EXPECT_EQ(runCli("osc-parser", file.option()), c.ok) << c.name;
    // Holds for the oversized record too: it fails the run without a message from the benchmark's
    // own scope.
    for (const auto& line : logs.stderrLines())
      EXPECT_EQ(line.find("osc-parser-bench"), std::string::npos) << line;
  }
}

TEST(BenchmarkCli, ParserAndUnicodeBenchmarksReadTheirFiles) {
  // Mixes styled text, a lead byte with a bad continuation, a three-byte character, a title
  // sequence and a character cut off by the end of the file; none of these may fail a run.
  BenchDataFile file("mixed",
                     "hello \x1b[1;31mred\x1b[0m \xc3\x28 \xe4\xb8\x80 \x1b]0;t\x07\xe2\x82");
  for (const char* action : {"terminal-parser", "terminal-stream", "grapheme-break"})
    EXPECT_TRUE(runCli(action, file.option())) << action;
  for (const char* mode : {"noop", "wcwidth", "simd", "table"})
    EXPECT_TRUE(runCli("codepoint-width", file.option() + " --mode=" + mode)) << mode;
  BenchDataFile spaced("with space", "abc");
  // Quoted by hand because option() would leave the blank to split the path into two words.
  EXPECT_TRUE(runCli("terminal-parser", "\"--data=" + spaced.path() + "\""));
}

// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function; after a failed
// format it records the failure and gives back an empty string.
std::string firstRows(terminal::Terminal& t) {
  auto text = terminal::format::plainText(t.screen(), terminal::format::Area::active);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

TEST(BenchmarkTerminalStream, AppliesOnlyPrinting) {
  BenchDataFile file("stream", "hello\r\nworld\x1b[2J");
  TerminalStream b;
  b.data = file.path();
  ASSERT_TRUE(initBenchTerminal(b.terminal, 20, 3));
  // The operations are called by hand instead of through run() so that the terminal can be
  // examined between steps.
  auto bench = b.benchmark();
  ASSERT_TRUE(bench.setup(&b));
  ASSERT_TRUE(bench.step(&b));
  // The line break and the screen clear have no effect, so the two words meet on one row.
  EXPECT_EQ(firstRows(b.terminal), "helloworld");
  ASSERT_TRUE(bench.step(&b));
  // The second step reads the file again from its start and prints on from the old cursor. The 20
  // letters fill the 20 columns exactly, so the text still fits on one row.
  EXPECT_EQ(firstRows(b.terminal), "helloworldhelloworld");
  bench.teardown(&b);
  EXPECT_FALSE(b.file.held());
}

TEST(BenchmarkTerminalStream, MalformedSequencesStillWarnThroughTheStream) {
  BenchDataFile file("stream-bad", "a\x1b[1;2;3Hb");
  TerminalStream b;
  b.data = file.path();
  ASSERT_TRUE(initBenchTerminal(b.terminal, 20, 3));
  // This state is shared by the whole process, so it is reset before the capture to keep earlier
  // tests from affecting the expected warning.
  terminal::vt::RemoteLog::resetForTesting();
  testing::LogCapture logs;
  ASSERT_TRUE(b.benchmark().run(Benchmark::Once{}));
  EXPECT_EQ(firstRows(b.terminal), "ab");
  EXPECT_NE(logs.stderrText().find("warning(stream): invalid CUP command"), std::string::npos)
      << logs.stderrText();
}

TEST(BenchmarkUnicode, DecodesLikeTheDfa) {
  auto decode = [](std::string_view bytes) {
    // A new decoder per input, so an unfinished sequence cannot leak into the next one. It yields
    // nothing until a sequence is complete or found bad.
    Utf8Dfa dfa;
    std::vector<uint32_t> out;
    for (char c : bytes)
      if (auto cp = dfa.next(static_cast<uint8_t>(c))) out.push_back(*cp);
    return out;
  };
  // The byte that breaks a sequence is used up with it: 0x28 does not come out as "(" after the
  // replacement character.
  EXPECT_EQ(decode("\xc3\x28"), std::vector<uint32_t>{0xFFFD});
  // A sequence cut off by the end of input yields nothing, not even a replacement character.
  EXPECT_EQ(decode("a\xe4\xb8"), std::vector<uint32_t>{'a'});
  EXPECT_EQ(decode("\xe4\xb8\x80\xf0\x9f\x98\x80"), (std::vector<uint32_t>{0x4E00, 0x1F600}));
  // An encoded surrogate: 0xA0 is not allowed after 0xED, which gives the first replacement, and
  // the stray 0x80 gives the second.
  EXPECT_EQ(decode("\xed\xa0\x80"), (std::vector<uint32_t>{0xFFFD, 0xFFFD}));
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(decode("\xff"
                   "a"),
            (std::vector<uint32_t>{0xFFFD, 'a'}));
  EXPECT_EQ(tableWidth(0xE9), 1);
  EXPECT_EQ(tableWidth(0x4E00), 2);
}

}  // namespace
}  // namespace nuvix::benchmark
