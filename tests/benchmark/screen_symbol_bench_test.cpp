// The screen-clone and is-symbol benchmarks: what setup leaves in the terminal, that the
// steps succeed and free what they make, and that both symbol modes give the same set.
// Results are booleans and terminal state, never times.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "benchmark/cli.h"
#include "benchmark/parser_stream.h"
#include "benchmark/screen_clone.h"
#include "benchmark/unicode.h"
#include "support/log_capture.h"
#include "terminal/format/formatter.h"
#include "terminal/page/page_list.h"

namespace nuvix::benchmark {
namespace screen_symbol_test {

// A file under the test's temporary directory holding `bytes`; removed at the end.
class TempInput {
 public:
  // The prefix differs from the one in benchmark_test.cpp, so equal names in the two files do not
  // collide. The temporary stream is closed before the constructor returns, so the bytes are on
  // disk when a benchmark opens the path.
  TempInput(const std::string& name, const std::string& bytes)
      : path_(::testing::TempDir() + "nuvix-bench2-" + name) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempInput() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string option() const { return "--data=" + path_; }

 private:
  std::string path_;
};

// Blank rows at the end do not appear in the text, so a cleared screen compares equal to an empty
// string. A failed format is recorded and also gives an empty string.
std::string activeText(terminal::Terminal& t) {
  auto text = terminal::format::plainText(t.screen(), terminal::format::Area::active);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// A benchmark record with its terminal, as the entry builds it.
struct CloneBench : ScreenClone {
  // The terminal has to exist before setup runs, because setup writes into it. EXPECT_TRUE is used
  // since a constructor cannot contain the fatal form.
  explicit CloneBench(uint16_t c, uint16_t r) {
    cols = c;
    rows = r;
    EXPECT_TRUE(initBenchTerminal(terminal, cols, rows));
  }
};

// Puts a newline between rows but not after the last: 3 gives "hello\nhello\nhello", and 0 gives
// an empty string.
std::string helloRows(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += i + 1 < n ? "hello\n" : "hello";
  return out;
}

TEST(ScreenCloneBench, SetupWritesHelloOnEveryRowOnTheBackground) {
  CloneBench b(120, 80);
  ASSERT_TRUE(ScreenClone::setup(&b));
  EXPECT_EQ(activeText(b.terminal), helloRows(80));
  const auto& cursor = b.terminal.screen().cursor();
  // The cursor rests just after the fifth letter of the last row. A line break after that row
  // would have scrolled the screen and moved it to column 0.
  EXPECT_EQ(cursor.x, 5);
  EXPECT_EQ(cursor.y, 79);
  EXPECT_EQ(b.terminal.screen().pages().totalRows(), 80u);  // nothing scrolled
  // Coordinates count from zero, so this is the final "o" of a row in the middle of the screen.
  const auto pin = b.terminal.screen().pages().pin(terminal::page::Point::active(4, 40));
  ASSERT_TRUE(pin);
  const auto& page = pin->node->data;
  // A cell stores only a style id, which has meaning within its own page, so the lookup must use
  // the page the pin points into.
  const auto& style = page.styles.get(page.memory, pin->cell()->styleId());
  // Must stop the test on a mismatch, as the rgb member is meaningful only under this tag.
  ASSERT_EQ(style.bg_color.tag, terminal::page::Color::Tag::rgb);
  EXPECT_EQ(style.bg_color.rgb.r, 20);
  EXPECT_EQ(style.bg_color.rgb.g, 40);
  EXPECT_EQ(style.bg_color.rgb.b, 60);

  // With a single row there is no line break to write at all, the smallest case for the fill.
  CloneBench one(120, 1);
  ASSERT_TRUE(ScreenClone::setup(&one));
  EXPECT_EQ(activeText(one.terminal), "hello");
  EXPECT_EQ(one.terminal.screen().cursor().x, 5);
}

TEST(ScreenCloneBench, TheDataFileIsAppliedAfterTheBuiltInText) {
  struct Case {
    std::string name, bytes, text;
  };
  // Unlike terminal-stream, this setup obeys control sequences. In "home" the cursor goes to the
  // top left and "world" covers the first row, then row 3, column 1 gets a "w", turning "hello"
  // into "wello". A title and a cursor move with one parameter too many leave the text alone.
  const Case cases[] = {
      {"clear", "\x1b[2J", helloRows(0)},
      {"home", "\x1b[Hworld\x1b[3;1Hw", "world\nhello\nwello"},
      {"title-and-bad-csi", "\x1b]0;a title\x07\x1b[1;2;3H", helloRows(3)},
  };
  for (const auto& c : cases) {
    TempInput file("clone-" + c.name, c.bytes);
    CloneBench b(10, 3);
    b.data = file.path();
    ASSERT_TRUE(ScreenClone::setup(&b)) << c.name;
    EXPECT_EQ(activeText(b.terminal), c.text) << c.name;
  }
}

TEST(ScreenCloneBench, AFileThatCannotBeReadFailsSetupAfterTheBuiltInText) {
  struct Case {
    std::string path;
    std::string line;
  };
  // A missing path fails on opening, while a directory opens and fails only on reading, so the two
  // cases reach different error branches.
  const Case cases[] = {
      {::testing::TempDir() + "nuvix-bench2-missing",
       "warning(terminal-stream-bench): error opening data file err=error.FileNotFound"},
      {::testing::TempDir(),
       "warning(terminal-stream-bench): error reading data file err=error.IsDir"},
  };
  for (const auto& c : cases) {
    CloneBench b(10, 2);
    b.data = c.path;
    testing::LogCapture logs;
    auto r = b.benchmark().run(Benchmark::Once{});
    ASSERT_FALSE(r) << c.path;
    // The runner's error is the same for both causes; only the log line tells them apart.
    EXPECT_EQ(r.error().name, "BenchmarkFailed");
    EXPECT_TRUE(logs.hasStderrLine(c.line)) << logs.stderrText();
    // The built-in rows are there although setup failed, so they are written before the file is
    // needed.
    EXPECT_EQ(activeText(b.terminal), helloRows(2));
  }
}

TEST(ScreenCloneBench, EveryModeStepsWithoutChangingTheScreenOrKeepingItsCopies) {
  for (size_t mode = 0; mode < std::size(kScreenCloneModes); ++mode) {
    CloneBench b(30, 6);
    // Set before benchmark() is called, because the step function is picked from the mode at that
    // point.
    b.mode = mode;
    auto bench = b.benchmark();
    ASSERT_TRUE(bench.setup(&b));
    // Taken after setup so that the terminal's own pages are part of the baseline, and before the
    // peak is reset so that only the steps are measured.
    const size_t before = terminal::page::PageList::mappedBytes();
    terminal::page::PageList::resetMappedPeak();
    ASSERT_TRUE(bench.step(&b)) << kScreenCloneModes[mode];
    // A second step shows that memory does not build up from one step to the next.
    ASSERT_TRUE(bench.step(&b)) << kScreenCloneModes[mode];
    // Clones kept until the end would map a page block each, a thousand per step.
    EXPECT_LT(terminal::page::PageList::mappedPeak() - before, 8 * terminal::page::std_page_size)
        << kScreenCloneModes[mode];
    // Written as a sum, not a difference, because the mapped size may fall below the baseline and
    // an unsigned subtraction would wrap.
    EXPECT_LE(terminal::page::PageList::mappedBytes(), before + 4 * terminal::page::std_page_size);
    EXPECT_EQ(activeText(b.terminal), helloRows(6)) << kScreenCloneModes[mode];
    bench.teardown(&b);
  }
}

TEST(ScreenCloneBench, RunsFromTheCommandLine) {
  struct Case {
    std::string options;
    bool ok;
    std::string line;  // expected on failure
  };
  // Sizes take the full number syntax: "0x4" is 4 and "1_0" is 10. An empty "--mode=" undoes the
  // earlier choice, and a terminal of one cell must still run although "hello" does not fit in it.
  // Mode names are case-sensitive, so "Clone" is refused.
  const Case cases[] = {
      {"--terminal-rows=4 --terminal-cols=10", true, ""},
      {"--mode=noop --terminal-rows=0x4 --terminal-cols=1_0", true, ""},
      {"--mode=render --terminal-rows=4 --terminal-cols=10", true, ""},
      {"--mode=clone --mode= --terminal-rows=1 --terminal-cols=1", true, ""},
      {"--mode=Clone", false,
       "warning(benchmark): failed to run action=screen-clone err=error.InvalidValue"},
      {"--terminal-rows=0", false,
       "warning(benchmark): failed to run action=screen-clone err=error.InvalidValue"},
      {"--terminal-cols=0", false,
       "warning(benchmark): failed to run action=screen-clone err=error.InvalidValue"},
      {"--data", false,
       "warning(benchmark): failed to run action=screen-clone err=error.ValueRequired"},
      {"--colour=1", false,
       "warning(benchmark): failed to run action=screen-clone err=error.InvalidField"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    EXPECT_EQ(runCli("screen-clone", c.options), c.ok) << c.options << logs.stderrText();
    if (!c.ok) {
      EXPECT_TRUE(logs.hasStderrLine(c.line)) << c.options << "\n" << logs.stderrText();
    }
  }
  // Coloured text and a hyperlink give the screen cells with more than plain letters for the steps
  // to work on.
  TempInput file("clone-cli", "\x1b[31mred\x1b]8;;https://example.com\x07link\x1b]8;;\x07");
  for (const char* mode : {"noop", "clone", "render"})
    EXPECT_TRUE(runCli("screen-clone", file.option() + " --terminal-rows=5 --mode=" + mode))
        << mode;
}

TEST(IsSymbolBench, BothModesGiveTheNineRangesAtAndAroundTheirEdges) {
  struct Range {
    uint32_t first, last;
  };
  // Both ends are inclusive, and the ranges are in ascending order without overlap.
  const Range ranges[] = {
      {0x2190, 0x21FF},   {0x2460, 0x24FF},   {0x2600, 0x27BF},
      {0xE000, 0xF8FF},   {0x1F100, 0x1F1FF}, {0x1F300, 0x1F64F},
      {0x1F680, 0x1F6FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  // Searches every range, not just the one being probed, so a probe just outside one range would
  // still be judged correctly if it fell into a neighbour.
  const auto expected = [&](uint32_t cp) {
    for (const Range& r : ranges)
      if (cp >= r.first && cp <= r.last) return true;
    return false;
  };
  for (const Range& r : ranges) {
    // Two code points on each side of both edges catch an edge that is off by one. The lowest
    // probe is 0x218E and the highest 0x10FFFF, so nothing wraps below zero or leaves the Unicode
    // range. 0xFFFFE and 0xFFFFF, between the last two ranges, are probed from both sides.
    for (uint32_t cp : {r.first - 2, r.first - 1, r.first, r.first + 1, r.last - 1, r.last,
                        r.last + 1, r.last + 2}) {
      EXPECT_EQ(uucodeIsSymbol(cp), expected(cp)) << std::hex << cp;
      EXPECT_EQ(tableIsSymbol(cp), expected(cp)) << std::hex << cp;
    }
  }
  // Fixed values that do not depend on the expected() helper, so a mistake in it cannot hide one
  // in both modes.
  for (uint32_t cp : {0x2190u, 0xE000u, 0x10FFFDu}) {
    EXPECT_TRUE(uucodeIsSymbol(cp)) << std::hex << cp;
    EXPECT_TRUE(tableIsSymbol(cp)) << std::hex << cp;
  }
  // The first three directly follow the end of a range: 0x21FF, 0x1F64F and 0x10FFFD.
  for (uint32_t cp : {0x2200u, 0x1F650u, 0x10FFFEu, 0x41u, 0u}) {
    EXPECT_FALSE(uucodeIsSymbol(cp)) << std::hex << cp;
    EXPECT_FALSE(tableIsSymbol(cp)) << std::hex << cp;
  }
}

TEST(IsSymbolBench, RunsOverItsDataFileInBothModes) {
  // Holds U+2190, U+F000 and U+10FFFD, which are all symbols, then a broken pair and a four-byte
  // sequence cut off after three bytes. Malformed input must not fail the run.
  TempInput file("symbols", "a \xe2\x86\x90 \xef\x80\x80 \xf4\x8f\xbf\xbd \xc3\x28 \xf0\x9f\x98");
  for (const char* mode : {"", "uucode", "table"}) {
    testing::LogCapture logs;
    // The empty mode leaves the option out altogether, so the default is exercised as well as the
    // two named modes.
    const std::string options = *mode ? file.option() + " --mode=" + mode : file.option();
    EXPECT_TRUE(runCli("is-symbol", options)) << mode << logs.stderrText();
    EXPECT_TRUE(runCli("is-symbol", *mode ? std::string("--mode=") + mode : "")) << mode;
  }
  // An empty file is a separate case from no file: it is opened and read but yields no code
  // points.
  TempInput empty("symbols-empty", "");
  EXPECT_TRUE(runCli("is-symbol", empty.option()));

  struct Case {
    std::string options;
    std::string line;
  };
  // Options and modes belong to one action: "simd" is a codepoint-width mode and "--terminal-rows"
  // a terminal option, so is-symbol refuses both. File errors are logged under the benchmark's own
  // scope, option errors under the runner's.
  const Case cases[] = {
      {"--data=" + ::testing::TempDir() + "nuvix-bench2-none",
       "warning(is-symbol-bench): error opening data file err=error.FileNotFound"},
      {"--data=" + ::testing::TempDir(),
       "warning(is-symbol-bench): error reading data file err=error.IsDir"},
      {"--mode=simd", "warning(benchmark): failed to run action=is-symbol err=error.InvalidValue"},
      {"--terminal-rows=4",
       "warning(benchmark): failed to run action=is-symbol err=error.InvalidField"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    EXPECT_FALSE(runCli("is-symbol", c.options)) << c.options;
    EXPECT_TRUE(logs.hasStderrLine(c.line)) << c.options << "\n" << logs.stderrText();
  }
}

TEST(IsSymbolBench, TeardownClosesTheFile) {
  TempInput file("symbols-close", "\xe2\x86\x90");
  IsSymbol b;
  b.data = file.path();
  // Index 1 selects the table step, and it must be set before benchmark(), which fixes the step
  // function.
  b.mode = 1;
  auto bench = b.benchmark();
  EXPECT_EQ(bench.step, &IsSymbol::stepTable);
  ASSERT_TRUE(bench.setup(&b));
  // The file stays open from setup until teardown, so the steps do not have to open it again.
  EXPECT_TRUE(b.file.held());
  ASSERT_TRUE(bench.step(&b));
  bench.teardown(&b);
  EXPECT_FALSE(b.file.held());
}

}  // namespace screen_symbol_test
}  // namespace nuvix::benchmark
