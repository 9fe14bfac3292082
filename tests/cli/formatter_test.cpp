// The configuration as text: each value writer, the change tests, the key bindings and
// the round trip from a record to text and back.
#include "config/formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "config/finalize.h"
#include "config/lines.h"
#include "config/load.h"

namespace nuvix::config::formatter {
namespace {

// Owns a Config for the length of a test: built from the defaults and released by the destructor.
// Copying is deleted because two copies would release the same storage.
struct FormatterRecord {
  Config cfg;
  FormatterRecord() : cfg(*Config::makeDefault(Allocator::heap())) {}
  ~FormatterRecord() { cfg.deinit(); }
  FormatterRecord(const FormatterRecord&) = delete;
  FormatterRecord& operator=(const FormatterRecord&) = delete;
  // Hands the value straight to the field parser, without the line reader, so quotes, outer spaces
  // and even line feeds arrive unchanged. The ASSERT leaves only this helper; the calling test
  // goes on after a failure.
  void set(std::string_view key, std::string_view value) {
    auto r = parseIntoField(cfg, key, value);
    ASSERT_TRUE(r) << key << "=" << value << ": " << errorName(r.error());
  }
  // Loads configuration-file text.
  void load(std::string_view text) {
    // Goes through the same line reader as a real file. The reader, the iterator and the source
    // refer to one another and so stay alive until loadIter returns. Rejected lines are recorded
    // in cfg._diagnostics, which callers check for themselves.
    StringReader reader(text);
    LineIterator lines(reader, "");
    FileArgs source(lines);
    ASSERT_TRUE(loadIter(cfg, Allocator::heap(), source));
  }
  // The name must be a known key, as the result of keyId is dereferenced unchecked.
  std::string key(std::string_view name) const {
    std::string out;
    auto r = formatKey(out, cfg, *keyId(name));
    EXPECT_TRUE(r) << name;
    return out;
  }
  // The record need not be finalised first, but changes_only compares with finalised defaults, so
  // an unfinalised record may show differences that nobody set.
  std::string all(bool changes_only, bool docs = false) const {
    std::string out;
    FileFormatter f{Allocator::heap(), &cfg, docs, changes_only};
    EXPECT_TRUE(f.format(out));
    return out;
  }
  // The keys whose values differ from another record's.
  std::vector<std::string_view> differences(const Config& other) const {
    // Relies on the KeyId values running from 0 to kKeyCount - 1 in the order of kKeyNames, so an
    // index serves for both.
    std::vector<std::string_view> keys;
    for (size_t i = 0; i < kKeyCount; ++i)
      if (changed(cfg, other, static_cast<KeyId>(i))) keys.push_back(kKeyNames[i]);
    return keys;
  }
};

TEST(ConfigValueWriters, Table) {
  struct Case {
    std::string_view key;
    std::vector<std::string_view> values;  // applied in order ("" resets)
    std::string_view text;
  };
  // Some texts differ from the input by design: a repeated env name keeps its first place and
  // takes the last value, equal light and dark themes shrink to one name, equal paddings to one
  // number, and codepoints are padded to four digits, so U+41 becomes U+0041. A title gets outer
  // quotes when it has spaces at its ends or is itself quoted. 20% does not survive floating-point
  // arithmetic exactly, while 150% does.
  const Case cases[] = {
      {"font-family", {}, "font-family = \n"},
      {"font-family", {"A", "B C"}, "font-family = A\nfont-family = B C\n"},
      {"font-size", {"12"}, "font-size = 12\n"},
      {"font-size", {"13.5"}, "font-size = 13.5\n"},
      {"unfocused-split-opacity", {}, "unfocused-split-opacity = 0.7\n"},
      {"minimum-contrast", {"-0"}, "minimum-contrast = -0\n"},
      {"minimum-contrast", {"0.0000001"}, "minimum-contrast = 0.0000001\n"},
      {"cursor-style-blink", {}, "cursor-style-blink = \n"},
      {"cursor-style-blink", {"false"}, "cursor-style-blink = false\n"},
      {"window-position-x", {"-12"}, "window-position-x = -12\n"},
      {"scrollback-limit", {}, "scrollback-limit = 10000000\n"},
      {"font-thicken-strength", {}, "font-thicken-strength = 255\n"},
      {"alpha-blending", {}, "alpha-blending = linear-corrected\n"},
      {"cursor-style", {"block_hollow"}, "cursor-style = block_hollow\n"},
      {"scroll-to-bottom", {}, "scroll-to-bottom = keystroke,no-output\n"},
      {"freetype-load-flags",
       {},
       "freetype-load-flags = hinting,no-force-autohint,no-monochrome,autohint,light\n"},
      {"background", {}, "background = #282c34\n"},
      {"search-foreground", {"cell-foreground"}, "search-foreground = cell-foreground\n"},
      {"bold-color", {"bright"}, "bold-color = bright\n"},
      {"bold-color", {"#ABCDEF"}, "bold-color = #abcdef\n"},
      {"macos-icon-screen-color",
       {"#aabbcc,#ddeeff"},
       "macos-icon-screen-color = #aabbcc,#ddeeff\n"},
      {"font-codepoint-map", {"U+E0A0=Sym"}, "font-codepoint-map = U+E0A0=Sym\n"},
      {"font-codepoint-map",
       {"U+41=A", "U+1F600-U+1F64F=Emoji"},
       "font-codepoint-map = U+0041=A\nfont-codepoint-map = U+1F600-U+1F64F=Emoji\n"},
      {"clipboard-codepoint-map",
       {"U+2500=U+002D", "U+00A0=x"},
       "clipboard-codepoint-map = U+2500=U+002D\nclipboard-codepoint-map = U+00A0=x\n"},
      {"font-variation", {"wght=600"}, "font-variation = wght=600\n"},
      {"adjust-cell-height", {"-1"}, "adjust-cell-height = -1\n"},
      {"adjust-cell-height", {"150%"}, "adjust-cell-height = 150%\n"},
      {"adjust-cell-height", {"20%"}, "adjust-cell-height = 19.999999999999996%\n"},
      {"background-image", {"?/tmp/a.png"}, "background-image = ?/tmp/a.png\n"},
      {"command", {"direct:a b c d"}, "command = direct:a b c d\n"},
      {"command", {"/bin/sh -l"}, "command = /bin/sh -l\n"},
      {"command", {"shell:direct:x"}, "command = shell:direct:x\n"},
      {"input", {"raw:hi\\n"}, "input = raw:hi\\n\n"},
      {"env", {"B=1", "A=2", "B=3"}, "env = B=3\nenv = A=2\n"},
      {"quick-terminal-size", {}, ""},
      {"quick-terminal-size", {"25%"}, "quick-terminal-size = 25%\n"},
      {"quick-terminal-size", {"25%,600px"}, "quick-terminal-size = 25%,600px\n"},
      {"theme", {"X"}, "theme = X\n"},
      {"theme", {"light:X,dark:X"}, "theme = X\n"},
      {"theme", {"light:A,dark:B"}, "theme = light:A,dark:B\n"},
      {"theme", {"light:\"a,b\",dark:B"}, "theme = light:\"a,b\",dark:B\n"},
      {"mouse-scroll-multiplier", {}, "mouse-scroll-multiplier = precision:1,discrete:3\n"},
      {"background-blur", {"20"}, "background-blur = 20\n"},
      {"window-padding-x", {"2,2"}, "window-padding-x = 2\n"},
      {"window-padding-x", {"2,4"}, "window-padding-x = 2,4\n"},
      {"resize-overlay-duration", {}, "resize-overlay-duration = 750ms\n"},
      {"undo-timeout", {"1h30m"}, "undo-timeout = 1h 30m\n"},
      {"undo-timeout", {"0"}, "undo-timeout = 0s\n"},
      {"quit-after-last-window-closed-delay",
       {"0ms"},
       "quit-after-last-window-closed-delay = 0s\n"},
      {"quit-after-last-window-closed-delay", {}, "quit-after-last-window-closed-delay = \n"},
      {"title", {"  padded "}, "title = \"  padded \"\n"},
      {"title", {"\"quoted\""}, "title = \"\"quoted\"\"\n"},
      {"title", {"a \"b\" c"}, "title = a \"b\" c\n"},
      {"term", {}, "term = xterm-nuvix\n"},
      {"link", {}, ""},
  };
  for (const auto& c : cases) {
    // A new record for each case keeps one case's values out of the next.
    FormatterRecord r;
    for (auto v : c.values)
      r.set(c.key, v);
    EXPECT_EQ(r.key(c.key), c.text) << c.key;
  }
}

TEST(ConfigValueWriters, PaletteAndFloats) {
  FormatterRecord r;
  const std::string palette = r.key("palette");
  EXPECT_TRUE(palette.starts_with("palette = 0=#1d1f21\n")) << palette.substr(0, 40);
  // All 256 entries are written, including those that still have their default colour.
  EXPECT_EQ(std::count(palette.begin(), palette.end(), '\n'), 256);
  EXPECT_NE(palette.find("\npalette = 255="), std::string::npos);
  std::string f;
  appendFloat(f, std::numeric_limits<double>::quiet_NaN());
  f += ' ';
  appendFloat(f, -std::numeric_limits<double>::infinity());
  f += ' ';
  // Large numbers are written out in digits, without an exponent.
  appendFloat(f, 1e21);
  f += ' ';
  // The float must be written with float precision; widened to double first, it would read
  // 0.699999988079071.
  appendFloat(f, 0.7f);
  EXPECT_EQ(f, "nan -inf 1000000000000000000000 0.7");
  std::string cp;
  // At least four hexadecimal digits, and more where needed. Both calls add to the same string,
  // which shows that the writer appends and does not replace.
  appendCodepoint(cp, 0xE9);
  appendCodepoint(cp, 0x10FFFF);
  EXPECT_EQ(cp, "U+00E9U+10FFFF");
}

TEST(ConfigValueWriters, LongValuesAreWrittenWhole) {
  FormatterRecord r;
  // Long enough to show any fixed line buffer that would cut the value short.
  const std::string value(5000, 'v');
  r.set("env", "LONG=" + value);
  EXPECT_EQ(r.key("env"), "env = LONG=" + value + "\n");
}

TEST(ConfigValueWriters, ALineFeedCannotBeWritten) {
  FormatterRecord r;
  // Only set() can put a line feed into a title, since a file is read line by line. Written out,
  // the second half would be read back as a line of its own, so the writer has to refuse.
  r.set("title", "two\nlines");
  std::string out;
  auto written = formatKey(out, r.cfg, KeyId::title);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Error::InvalidValue);
  // The failure leaves no half-written line behind.
  EXPECT_EQ(out, "");
}

TEST(ConfigValueWriters, CommandPaletteEntries) {
  FormatterRecord r;
  // An empty list still writes its key once, with nothing after the equals sign.
  EXPECT_EQ(r.key("command-palette-entry"), "command-palette-entry = \n");
  // The parser resolves the escapes, and the writer has to put them back: the quote, the line feed
  // and the escape byte in the title, and the backslash in the action. The single quote needs
  // none.
  r.set("command-palette-entry", R"(title:"Say \"hi\"\n\x1b'",action:"text:\\x03")");
  // Values given without quotes come back with them, and a description appears only in the entry
  // that has one.
  r.set("command-palette-entry", R"(title:T,description:"D",action:new_tab)");
  EXPECT_EQ(r.key("command-palette-entry"),
            "command-palette-entry = title:\"Say \\\"hi\\\"\\n\\x1b'\",action:\"text:\\\\x03\"\n"
            "command-palette-entry = title:\"T\",description:\"D\",action:\"new_tab\"\n");
}

// Each case compares a record that had the values applied with an untouched default one. What
// counts is the end state: setting a value and clearing it again is no change.
TEST(ConfigChangeTests, Table) {
  struct Case {
    std::string_view key;
    std::vector<std::string_view> values;
    bool changed;
  };
  // `env` with A=1 and then `A=` ends up empty again, and an empty value after a font family
  // clears the list. A value equal to the default, such as 12 for `font-size`, is no change
  // either.
  const Case cases[] = {
      {"font-size", {"12"}, false},
      {"font-size", {"12.5"}, true},
      {"font-family", {"A", ""}, false},
      {"font-family", {"A"}, true},
      {"palette", {"3=#cc6667"}, true},
      {"theme", {"light:X,dark:X"}, true},
      {"search-foreground", {"#000000"}, false},
      {"search-foreground", {"cell-foreground"}, true},
      {"background-image", {"?x.png"}, true},
      {"config-file", {"?x"}, true},
      {"env", {"A=1", "A="}, false},
      {"command-palette-entry", {""}, false},
      {"command-palette-entry", {"title:T,action:new_tab"}, true},
      {"keybind", {""}, false},
      {"keybind", {"ctrl+shift+q=quit"}, true},
      {"link", {}, false},
  };
  for (const auto& c : cases) {
    FormatterRecord a, b;
    for (auto v : c.values)
      a.set(c.key, v);
    EXPECT_EQ(changed(a.cfg, b.cfg, *keyId(c.key)), c.changed) << c.key;
  }
  {
    // A palette entry set to its own colour is no change; one unit off is.
    FormatterRecord a, b;
    // The colour is read from the default record, so this holds whatever the default palette is.
    const auto c = b.cfg.palette[3];
    char own[16];
    std::snprintf(own, sizeof own, "3=#%02x%02x%02x", c.r, c.g, c.b);
    a.set("palette", own);
    EXPECT_FALSE(changed(a.cfg, b.cfg, KeyId::palette));
    // Flipping the lowest bit always moves blue by exactly one and keeps it in two hexadecimal
    // digits, which adding one to ff would not.
    std::snprintf(own, sizeof own, "3=#%02x%02x%02x", c.r, c.g, c.b ^ 1);
    a.set("palette", own);
    EXPECT_TRUE(changed(a.cfg, b.cfg, KeyId::palette));
    // A NaN is never equal, not even to itself.
    a.cfg.minimum_contrast = std::nan("");
    b.cfg.minimum_contrast = std::nan("");
    EXPECT_TRUE(changed(a.cfg, b.cfg, KeyId::minimum_contrast));
    // Numbers are compared by value, so the two zeros are equal although the writer gives `-0` for
    // one of them.
    a.cfg.minimum_contrast = -0.0;
    b.cfg.minimum_contrast = 0.0;
    EXPECT_FALSE(changed(a.cfg, b.cfg, KeyId::minimum_contrast));
  }
  FormatterRecord x, y;
  // A pair with two equal halves and a single name are the same theme, in line with the writer,
  // which shortens the pair to `X`.
  x.set("theme", "light:X,dark:X");
  y.set("theme", "X");
  EXPECT_FALSE(changed(x.cfg, y.cfg, KeyId::theme));
  // The variables are compared as a set of names and values, so the order in which they were added
  // does not matter.
  x.set("env", "B=1");
  x.set("env", "A=2");
  y.set("env", "A=2");
  y.set("env", "B=1");
  EXPECT_FALSE(changed(x.cfg, y.cfg, KeyId::env));
  // Replaces B only; the names still agree and the value alone makes the difference.
  y.set("env", "B=X");
  EXPECT_TRUE(changed(x.cfg, y.cfg, KeyId::env));
  x.set("cursor-color", "cell-foreground");
  y.set("cursor-color", "cell-foreground");
  EXPECT_FALSE(changed(x.cfg, y.cfg, KeyId::cursor_color));
}

TEST(ConfigKeybindWriter, SortedWithFlagsAndTables) {
  FormatterRecord r;
  // Removes the default bindings, so the expected text below holds only what this test adds.
  r.set("keybind", "clear");
  std::string none;
  ASSERT_TRUE(formatKeybinds(none, "keybind", r.cfg.keybind, false));
  EXPECT_EQ(none, "keybind = \n");
  r.set("keybind", "ctrl+shift+t=new_tab");
  r.set("keybind", "global:ctrl+b=new_window");
  // Both sequences share the leader `ctrl+a`. The writer has to walk into that shared level and
  // repeat the leader on each line.
  r.set("keybind", "ctrl+a>n=new_window");
  r.set("keybind", "ctrl+a>t=new_tab");
  r.set("keybind", "unconsumed:a=text:\\x41");
  r.set("keybind", "foo/ctrl+a=new_window");
  // Creates a table without bindings, which writes no line.
  r.set("keybind", "empty/");
  std::string out;
  ASSERT_TRUE(formatKeybinds(out, "keybind", r.cfg.keybind, false));
  // The order follows the trigger and not the prefix: `global:ctrl+b` sits between `ctrl+a` and
  // `ctrl+shift+t`. Bindings of a named table come after those of the root.
  EXPECT_EQ(out,
            "keybind = unconsumed:a=text:\\x41\n"
            "keybind = ctrl+a>n=new_window\n"
            "keybind = ctrl+a>t=new_tab\n"
            "keybind = global:ctrl+b=new_window\n"
            "keybind = ctrl+shift+t=new_tab\n"
            "keybind = foo/ctrl+a=new_window\n");
  std::string docs;
  // With docs on, the text of an action stands as comment lines above its bindings, and an empty
  // line separates the two. The binding of the table `foo` follows at the end without a text of
  // its own.
  ASSERT_TRUE(formatKeybinds(docs, "keybind", r.cfg.keybind, true));
  EXPECT_TRUE(docs.starts_with("\n# text\n#   Send the specified text.\n#   \n")) << docs;
  EXPECT_NE(docs.find("\n\nkeybind = ctrl+a>n=new_window\n"), std::string::npos);
  EXPECT_TRUE(docs.ends_with("keybind = ctrl+shift+t=new_tab\nkeybind = foo/ctrl+a=new_window\n"));

  // The same bindings in another order: the same text and equal sets.
  FormatterRecord s;
  // The bindings go in almost in reverse, so any trace of insertion order would show up in the
  // text or in the comparison.
  s.set("keybind", "clear");
  s.set("keybind", "empty/");
  s.set("keybind", "foo/ctrl+a=new_window");
  s.set("keybind", "unconsumed:a=text:\\x41");
  s.set("keybind", "ctrl+a>t=new_tab");
  s.set("keybind", "ctrl+a>n=new_window");
  s.set("keybind", "ctrl+shift+t=new_tab");
  s.set("keybind", "global:ctrl+b=new_window");
  std::string again;
  ASSERT_TRUE(formatKeybinds(again, "keybind", s.cfg.keybind, false));
  EXPECT_EQ(again, out);
  EXPECT_FALSE(changed(r.cfg, s.cfg, KeyId::keybind));
  // Flags count for equality, and "A" is the same key as "a".
  s.set("keybind", "a=text:\\x41");
  EXPECT_TRUE(changed(r.cfg, s.cfg, KeyId::keybind));
  // The capital letter finds and replaces the binding of `a`, which brings the two sets back
  // together.
  s.set("keybind", "unconsumed:A=text:\\x41");
  EXPECT_FALSE(changed(r.cfg, s.cfg, KeyId::keybind));
}

TEST(ConfigFileFormatter, Layouts) {
  FormatterRecord r;
  // Needed before the changes-only text is taken, since finalising fills in values and the
  // comparison is made with finalised defaults.
  ASSERT_TRUE(finalize(r.cfg));
  EXPECT_EQ(r.all(true), "");
  const std::string docs = r.all(false, true);
  EXPECT_TRUE(
      docs.starts_with("# The font families to use.\n# \n# You can generate the list of "
                       "valid values using the CLI:\n# \n#     nuvix +list-fonts\n"));
  // A documented key is followed by an empty line, whereas keys without a text of their own follow
  // one another directly. The next text then starts right after them.
  EXPECT_NE(docs.find("\nfont-family = \n\nfont-family-bold = \nfont-family-italic = \n"
                      "font-family-bold-italic = \n# The named font style"),
            std::string::npos);
  // `link` writes no value line, yet its text and the empty line after it still appear.
  EXPECT_NE(docs.find("# TODO: This can't currently be set!\n\n"), std::string::npos);
  // The text for `clipboard-read` ends with a line feed, hence the bare `# ` line above the value.
  // `clipboard-write` has no text and therefore no comment.
  EXPECT_NE(
      docs.find("defaults to `allow`.\n# \nclipboard-read = ask\n\nclipboard-write = allow\n#"),
      std::string::npos);
  // Another key without a value by default whose text must not be lost.
  EXPECT_NE(docs.find("# The size of the quick terminal"), std::string::npos);
  // Searching for the value from this position on ties it to this text and not to some earlier
  // mention.
  const size_t term = docs.find("# This will be used to set the `TERM` environment variable.\n");
  ASSERT_NE(term, std::string::npos);
  EXPECT_NE(docs.find("`xterm-nuvix`.\nterm = xterm-nuvix\n\n", term), std::string::npos);
  // Without docs: value lines only; every key but link and quick-terminal-size is there.
  const std::string plain = r.all(false);
  EXPECT_FALSE(plain.starts_with("#"));
  EXPECT_EQ(plain.find("\n#"), std::string::npos);
  EXPECT_EQ(plain.find("\n\n"), std::string::npos);
  // A key that has nothing to write must not leave an empty assignment behind.
  EXPECT_EQ(plain.find("\nlink ="), std::string::npos);
  EXPECT_TRUE(plain.starts_with("font-family = \nfont-family-bold = \n"));

  // One changed key that has no text of its own: even with docs on, the output is a single line,
  // without the text of `font-family` and without the other styles.
  FormatterRecord one;
  one.set("font-family-bold", "X");
  ASSERT_TRUE(finalize(one.cfg));
  EXPECT_EQ(one.all(true, true), "font-family-bold = X\n");
}

// A finalised record that nobody changed must write nothing, or every user would see settings they
// never made.
TEST(ConfigFileFormatter, ChangesOnlyIsAgainstFinalisedDefaults) {
  FormatterRecord r;
  ASSERT_TRUE(finalize(r.cfg));
  EXPECT_EQ(r.all(true), "");
}

// Text written for a record loads back into a default record as the same values.
void expectRoundTrip(FormatterRecord& source, bool changes_only, bool docs) {
  // The text is loaded into an unfinalised default record, so with changes_only it must hold
  // everything that sets the source apart.
  const std::string text = source.all(changes_only, docs);
  FormatterRecord back;
  back.load(text);
  // The message is evaluated only when the check fails, and then there is at least one diagnostic
  // for text(0) to return.
  EXPECT_EQ(back.cfg._diagnostics.size(), 0u) << back.cfg._diagnostics.text(0) << "\n" << text;
  // Compares every key and not just those in the text, so a value that leaked into a neighbouring
  // key is found too. The list names the keys that went wrong.
  EXPECT_EQ(source.differences(back.cfg), std::vector<std::string_view>{})
      << "changes_only=" << changes_only << " docs=" << docs << "\n"
      << text;
}

TEST(ConfigFileFormatter, RoundTrip) {
  // Comment lines and empty assignments such as `font-family = ` must load back without changing
  // anything.
  FormatterRecord defaults;
  for (bool docs : {false, true})
    expectRoundTrip(defaults, false, docs);

  FormatterRecord r;
  // Chosen for what is hard to write back: spaces at the ends, a comma inside a quoted theme name,
  // escapes, a percentage that is not exact, key sequences with several levels, flag prefixes, an
  // empty table and zero durations. Inside the raw literal the backslashes reach the parser as
  // they stand.
  r.load(R"(font-family = Mono One
font-family = "  spaced  "
font-size = 13.25
font-variation = wght=650.5
font-codepoint-map = U+E000-U+E0FF=Symbols
clipboard-codepoint-map = U+2502=|
adjust-cell-height = 20%
adjust-font-baseline = -2
theme = light:"a,b",dark:Night
background = #102030
selection-foreground = cell-background
palette = 7=#aabbcc
cursor-style-blink = true
mouse-scroll-multiplier = precision:0.5,discrete:2
background-blur = 12
unfocused-split-fill = #010203
command = direct:/bin/zsh -l
initial-command = shell:direct:oops
env = B=2
env = A=1
input = raw:echo hi\n
title = "  padded  "
class = dev.example
keybind = clear
keybind = global:ctrl+grave_accent=toggle_quick_terminal
keybind = ctrl+a>n=new_window
keybind = ctrl+a>ctrl+b>c=text:\x03
keybind = unconsumed:performable:ctrl+c=copy_to_clipboard
keybind = nav/h=goto_split:left
keybind = empty/
window-padding-x = 3,5
window-position-y = -40
resize-overlay-duration = 1s 250ms
undo-timeout = 0
notify-on-command-finish-after = 0s
quit-after-last-window-closed-delay = 0ms
quick-terminal-size = 30%,400px
command-palette-entry = title:"Odd \"one\"",description:"x\ty",action:"text:\\x1b[A"
config-file = ?/nonexistent/extra
custom-shader = /tmp/shader.glsl
bell-features = audio,no-title
bold-color = bright
enquiry-response = ok
)");
  // Makes sure each line above was accepted; a rejected one would leave its default in place and
  // the round trip would pass without testing it.
  ASSERT_EQ(r.cfg._diagnostics.size(), 0u) << r.cfg._diagnostics.text(0);
  // All four layouts must carry the same values: whole or changes only, each with and without the
  // documentation.
  for (bool changes_only : {false, true})
    for (bool docs : {false, true})
      expectRoundTrip(r, changes_only, docs);
}

}  // namespace
}  // namespace nuvix::config::formatter
