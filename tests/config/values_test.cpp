/*
 * Checks the functions that turn configuration text into typed values, mostly with tables that
 * pair a text with the expected value or Error. A parser's result is tested with ok() before it is
 * dereferenced or its error() is read, and an absent value is passed as nullopt. Parsers that
 * store text or lists also take an arena and an output object. Tests that reuse one output object
 * depend on call order, because later calls append to, replace or leave alone what earlier calls
 * stored. Several tests also compare the output after a failed parse to show that it did not
 * change.
 */
#include "config/values.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "config/config.h"

namespace nuvix::config {
namespace {

// A parser case: the text (nullopt: absent) and either the error kind or nothing.
struct Case {
  Value text;
  std::optional<Error> error;
};

// GoogleTest builds a new fixture object for each TEST_F, so tests never share an arena. What a
// test parses into the arena must not be used after TearDown, which destroys it.
struct ArenaTest : ::testing::Test {
  void SetUp() override { arena = Arena::create(Allocator::heap()); }
  void TearDown() override { Arena::destroy(arena); }
  Arena* arena = nullptr;
};

TEST(ParseBool, Table) {
  // One int column holds three outcomes: 1 for true, 0 for false and -1 for a rejected text.
  // Matching is exact, so "True" fails although "T" and "true" pass, and " true" fails because the
  // text is not trimmed.
  const std::pair<const char*, int> cases[] = {
      {"1", 1},     {"t", 1},     {"T", 1},    {"true", 1}, {"0", 0},      {"f", 0}, {"F", 0},
      {"false", 0}, {"True", -1}, {"yes", -1}, {"on", -1},  {" true", -1}, {"", -1}};
  for (auto [text, want] : cases) {
    auto r = parseBool(text);
    EXPECT_EQ(r.ok() ? int{*r} : -1, want) << text;
  }
}

TEST(ParseInt, Table) {
  struct IntCase {
    const char* text;
    std::variant<uint64_t, Error> want;
  };
  // A minus sign is legal even for an unsigned type, and the range decides the outcome: "-0" gives
  // 0 while "-1" is Overflow, not InvalidCharacter. An underscore must stand between digits, so
  // "0x_1" fails just like "_1" and "1_". The limit is exact: 4294967295 is the largest 32-bit
  // value and one more overflows. The longest row does not fit in 64 bits either.
  const IntCase u32[] = {
      {"0b101", uint64_t{5}},
      {"1_000", uint64_t{1000}},
      {"-0", uint64_t{0}},
      {"-1", Error::Overflow},
      {"0x", Error::InvalidCharacter},
      {"0x10", uint64_t{16}},
      {"0X1f", uint64_t{31}},
      {"0o17", uint64_t{15}},
      {"_1", Error::InvalidCharacter},
      {"1_", Error::InvalidCharacter},
      {"0x_1", Error::InvalidCharacter},
      {"+7", uint64_t{7}},
      {"4294967295", uint64_t{4294967295}},
      {"4294967296", Error::Overflow},
      {"", Error::InvalidCharacter},
      {"-", Error::InvalidCharacter},
      {"12a", Error::InvalidCharacter},
      {"0b2", Error::InvalidCharacter},
      {"99999999999999999999999", Error::Overflow},
  };
  for (const auto& c : u32) {
    auto r = parseInt<uint32_t>(c.text);
    if (std::holds_alternative<uint64_t>(c.want)) {
      // ASSERT leaves the test at once, which keeps the next line from reading a value that is not
      // there. The remaining rows are then not run.
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, std::get<uint64_t>(c.want)) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), std::get<Error>(c.want)) << c.text;
    }
  }
  // The most negative value has a magnitude of 32768, one more than int16_t can hold as a positive
  // number, so parsing the digits first and negating afterwards in the same type would fail here.
  EXPECT_EQ(*parseInt<int16_t>("-32768"), -32768);
  EXPECT_EQ(parseInt<int16_t>("32768").error(), Error::Overflow);
  EXPECT_EQ(parseInt<uint8_t>("256").error(), Error::Overflow);
  // With false as the second argument the base prefix is not recognised, so the x counts as a bad
  // digit. The same kind of text, "0x10", is accepted in the table above.
  EXPECT_EQ(parseInt<uint32_t>("0x4", false).error(), Error::InvalidCharacter);
}

TEST(ParseFloat, Table) {
  // A row with nullopt must fail with InvalidValue. Hexadecimal floats are accepted: "0x1p4" is 1
  // * 2^4 = 16 and "0x1.8" is 1 + 8/16 = 1.5. Results must be finite, so the spellings of infinity
  // and NaN are rejected, and "1e999" is an error instead of becoming infinity.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1", 1.0},
      {"-2.5", -2.5},
      {"+3", 3.0},
      {"1e3", 1000.0},
      {"1E-1", 0.1},
      {"0x1p4", 16.0},
      {"0x1.8", 1.5},
      {"1_000.5", 1000.5},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"Infinity", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"1e999", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1.5x", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseFloat64(text);
    if (want) {
      ASSERT_TRUE(r.ok()) << text;
      EXPECT_DOUBLE_EQ(*r, *want) << text;
    } else {
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error(), Error::InvalidValue) << text;
    }
  }
  EXPECT_FALSE(parseFloat32("1e39").ok());  // beyond a 32-bit float
}

TEST(ParseEnum, ExactNames) {
  // The text must equal the enumerator name, underscore included, so the hyphenated spelling on
  // the next line fails.
  EXPECT_EQ(*parseEnum<CursorStyle>("block_hollow"), CursorStyle::block_hollow);
  EXPECT_FALSE(parseEnum<CursorStyle>("block-hollow").ok());
  // This enum has a true_ value but does not take the boolean shorthand "1".
  EXPECT_FALSE(parseEnum<CopyOnSelect>("1").ok());
  // The enumerator ends in an underscore because true is a C++ keyword. The configuration text is
  // written without it.
  EXPECT_EQ(*parseEnum<CopyOnSelect>("true"), CopyOnSelect::true_);
  EXPECT_FALSE(parseEnum<AlphaBlending>("Linear").ok());
  EXPECT_EQ(*parseEnum<WindowTheme>("nuvix"), WindowTheme::nuvix);
}

TEST(ParseFlags, Table) {
  // The expected number is the flag bits: bold is bit 0 and italic is bit 1. A list starts from
  // the defaults, here all three bits set, so "no-bold" gives 0b110. Later items win, as
  // "bold,no-bold" shows, while "true" and "false" set or clear everything. An empty item anywhere
  // makes the whole text fail, shown as -1.
  const std::pair<const char*, int> cases[] = {
      {"no-bold", 0b110},
      {"no-italic", 0b101},
      {"false", 0},
      {"true", 0b111},
      {"0", 0},
      {" bold , no-italic ", 0b101},
      {"bold,no-bold", 0b110},
      {"bold,,italic", -1},
      {"bold,", -1},
      {",bold", -1},
      {"  ", -1},
      {"no-", -1},
      {"underline", -1},
      {"Bold", -1},
      {"bold-italic", 0b111},
  };
  for (auto [text, want] : cases) {
    auto r = parseFlags<FontSyntheticStyle>(text);
    EXPECT_EQ(r.ok() ? static_cast<int>(flagBits(*r)) : -1, want) << text;
  }
  // Naming one feature adds it to the defaults instead of replacing them: cursor, title and path
  // stay on, and the two ssh flags stay off.
  auto sudo = parseFlags<ShellIntegrationFeatures>("sudo");
  ASSERT_TRUE(sudo.ok());
  EXPECT_TRUE(sudo->cursor && sudo->sudo && sudo->title && sudo->path);
  EXPECT_FALSE(sudo->ssh_env || sudo->ssh_terminfo);
}

TEST(ParseColor, Table) {
  // Three-digit colours double each digit, so "#abc" becomes 0xaabbcc. The error depends on what
  // fails: a wrong number of digits is InvalidValue, while a right length with a non-hex character
  // is InvalidCharacter. "zzz" is not a colour name but has three characters, so it ends in the
  // second group. Colour names ignore case and surrounding blanks.
  const std::pair<Value, std::variant<Color, Error>> cases[] = {
      {"#FFF", rgb(0xffffff)},
      {"fff", rgb(0xffffff)},
      {"#abc", rgb(0xaabbcc)},
      {"#123456", rgb(0x123456)},
      {" \tred  ", rgb(0xff0000)},
      {"LightGoldenrodYellow", rgb(0xfafad2)},
      {"light goldenrod yellow", rgb(0xfafad2)},
      {"#12345", Error::InvalidValue},
      {"#12345g", Error::InvalidCharacter},
      {"#", Error::InvalidValue},
      {"   ", Error::InvalidValue},
      {"zzz", Error::InvalidCharacter},
      {"#ff00ff00", Error::InvalidValue},
      {std::nullopt, Error::ValueRequired},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseColor(text);
    // Gives the absent row a printable name for failure messages.
    const std::string label(text.value_or("<absent>"));
    if (std::holds_alternative<Color>(want)) {
      ASSERT_TRUE(r.ok()) << label;
      EXPECT_EQ(*r, std::get<Color>(want)) << label;
    } else {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error(), std::get<Error>(want)) << label;
    }
  }
  EXPECT_EQ(parseTerminalColor("cell-background")->tag, TerminalColor::Tag::cell_background);
  // The keyword is matched before any trimming, so the leading space turns this into an ordinary
  // colour text, which then fails.
  EXPECT_EQ(parseTerminalColor(" cell-background").error(), Error::InvalidValue);
  EXPECT_EQ(*parseTerminalColor("#000"), TerminalColor::of(rgb(0)));
  EXPECT_EQ(parseBoldColor("bright")->tag, BoldColor::Tag::bright);
  // Keywords are case-sensitive. "Bright" therefore goes on to colour parsing, where its six
  // characters have the length of a hex colour and the error is about a character, not the length.
  EXPECT_EQ(parseBoldColor("Bright").error(), Error::InvalidCharacter);
}

TEST(ParsePalette, OneEntryAtATime) {
  // Works on a copy, so the default palette stays available for comparison.
  Palette p = terminal::ansi::kDefaultPalette;
  ASSERT_TRUE(parsePalette(p, "1=#ff0000").ok());
  EXPECT_EQ(p[1], rgb(0xff0000));
  EXPECT_EQ(p[0], terminal::ansi::kDefaultPalette[0]);
  // The index is trimmed and may carry a base prefix: 0x10 is entry 16.
  ASSERT_TRUE(parsePalette(p, " 0x10 = red").ok());
  EXPECT_EQ(p[16], rgb(0xff0000));
  // Indexes run from 0 to 255, so both 256 and -1 are Overflow. A text without an equals sign is
  // InvalidValue, as are the two bad colours here.
  const std::pair<const char*, Error> errors[] = {
      {"256=red", Error::Overflow},       {"-1=red", Error::Overflow},
      {"x=red", Error::InvalidCharacter}, {"red", Error::InvalidValue},
      {"2=#12", Error::InvalidValue},     {"2=nocolour", Error::InvalidValue}};
  for (auto [text, want] : errors) {
    // Taken again for each row, so the comparison below proves that this particular failed call
    // left every entry alone.
    const Palette before = p;
    auto r = parsePalette(p, text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), want) << text;
    EXPECT_EQ(p, before) << text;
  }
  EXPECT_EQ(parsePalette(p, std::nullopt).error(), Error::ValueRequired);
}

TEST(ParseDuration, Table) {
  constexpr uint64_t kSecond = 1'000'000'000;
  // Parts are added up: "1h30m" is 3600 + 1800 = 5400 seconds. A number needs a unit directly
  // after it, except a bare 0, which gives zero even after another part, as in "1h 0". "5ms" shows
  // that the longer unit must win over "m". A duration too large for 64 bits saturates at
  // UINT64_MAX instead of failing. Unlike the integer parser, this one takes no underscores. The
  // bytes c2 b5 are the UTF-8 micro sign.
  const std::pair<Value, std::variant<uint64_t, Error>> cases[] = {
      {"1h30m", 5400 * kSecond},
      {"1h 30m", 5400 * kSecond},
      {"5m", 300 * kSecond},
      {"5ms", uint64_t{5'000'000}},
      {"0", uint64_t{0}},
      {"5", Error::InvalidValue},
      {"1h 0", uint64_t{0}},
      {"1 h", Error::InvalidValue},
      {"1H", Error::InvalidValue},
      {"   ", Error::ValueRequired},
      {"1h ", 3600 * kSecond},
      {"10\xc2\xb5s", uint64_t{10'000}},
      {"10us", uint64_t{10'000}},
      {"250ns", uint64_t{250}},
      {"2w1d", (14 + 1) * 86400 * kSecond},
      {"99999999999y", UINT64_MAX},
      {"_1s", Error::InvalidValue},
      {"1_000s", Error::InvalidValue},
      {"s", Error::InvalidValue},
      {std::nullopt, Error::ValueRequired},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseDuration(text);
    const std::string label(text.value_or("<absent>"));
    if (std::holds_alternative<uint64_t>(want)) {
      ASSERT_TRUE(r.ok()) << label;
      EXPECT_EQ(r->ns, std::get<uint64_t>(want)) << label;
    } else {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error(), std::get<Error>(want)) << label;
    }
  }
}

TEST(ParseWindowPadding, Table) {
  // One number fills both fields, two numbers fill them in order, and a third is an error. Blanks
  // around each number are ignored.
  EXPECT_EQ(*parseWindowPadding("4"), (WindowPadding{4, 4}));
  EXPECT_EQ(*parseWindowPadding(" 4 ,\t8 "), (WindowPadding{4, 8}));
  EXPECT_EQ(parseWindowPadding("4,8,2").error(), Error::InvalidValue);
  // Only plain decimal is accepted here, although parseInt takes the same prefix by default.
  EXPECT_EQ(parseWindowPadding("0x4").error(), Error::InvalidValue);
  EXPECT_EQ(parseWindowPadding("-2").error(), Error::InvalidValue);
  EXPECT_EQ(parseWindowPadding(std::nullopt).error(), Error::ValueRequired);
}

TEST(ParseWindowDecoration, Table) {
  // An absent value is valid here and means auto_, the same as a true boolean.
  EXPECT_EQ(*parseWindowDecoration(std::nullopt), WindowDecoration::auto_);
  EXPECT_EQ(*parseWindowDecoration("false"), WindowDecoration::none);
  EXPECT_EQ(*parseWindowDecoration("t"), WindowDecoration::auto_);
  EXPECT_EQ(*parseWindowDecoration("server"), WindowDecoration::server);
  EXPECT_EQ(parseWindowDecoration("Client").error(), Error::InvalidValue);
}

TEST(ParseBackgroundBlur, Table) {
  using Tag = BackgroundBlur::Tag;
  // The boolean texts take precedence over numbers, so "1" and "0" are not radii. Writing "01" or
  // "00" avoids the boolean form and gives radius 1 or 0. The tag name "radius" is no valid text
  // by itself, because that form needs a number.
  const std::pair<Value, std::optional<BackgroundBlur>> cases[] = {
      {std::nullopt, BackgroundBlur{Tag::true_, 0}},
      {"20", BackgroundBlur{Tag::radius, 20}},
      {"1", BackgroundBlur{Tag::true_, 0}},
      {"0", BackgroundBlur{Tag::false_, 0}},
      {"00", BackgroundBlur{Tag::radius, 0}},
      {"01", BackgroundBlur{Tag::radius, 1}},
      {"0x10", BackgroundBlur{Tag::radius, 16}},
      {"macos-glass-clear", BackgroundBlur{Tag::macos_glass_clear, 0}},
      {"radius", std::nullopt},
      {"256", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseBackgroundBlur(text);
    const std::string label(text.value_or("<absent>"));
    if (want) {
      ASSERT_TRUE(r.ok()) << label;
      EXPECT_EQ(*r, *want) << label;
    } else {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error(), Error::InvalidValue) << label;
    }
  }
}

TEST(ParseQuickTerminalSize, Table) {
  using Size = QuickTerminalSize::Size;
  auto half = parseQuickTerminalSize("50%");
  ASSERT_TRUE(half.ok());
  // A Size carries a field for each unit, and the one not named by the tag is expected to be zero.
  EXPECT_EQ(half->primary, (Size{Size::Tag::percentage, 50, 0}));
  EXPECT_FALSE(half->secondary.has_value());
  auto both = parseQuickTerminalSize("50%,300px");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->secondary, (Size{Size::Tag::pixels, 0, 300}));
  // Percentages above 100 are accepted.
  EXPECT_TRUE(parseQuickTerminalSize("150%").ok());
  // A number without a unit has its own error, MissingUnit, while a unit without a number is
  // InvalidValue. An empty part gives ValueRequired, including the one after a trailing comma.
  const std::pair<Value, Error> errors[] = {
      {"px", Error::InvalidValue},         {"50", Error::MissingUnit},
      {"50%,", Error::ValueRequired},      {",", Error::ValueRequired},
      {" ", Error::ValueRequired},         {"1%,2%,3%", Error::TooManyArguments},
      {"-5%", Error::InvalidValue},        {"nan%", Error::InvalidValue},
      {std::nullopt, Error::ValueRequired}};
  for (const auto& [text, want] : errors) {
    auto r = parseQuickTerminalSize(text);
    ASSERT_FALSE(r.ok()) << text.value_or("<absent>");
    EXPECT_EQ(r.error(), want) << text.value_or("<absent>");
  }
}

TEST(ParseMetricModifier, Table) {
  using Tag = MetricModifier::Tag;
  // A percentage is stored as a factor: 20% becomes 1 + 20/100 = 1.2. The factor stops at zero, so
  // -150%, which would be -0.5, gives the same result as -100%.
  EXPECT_EQ(*parseMetricModifier("20%"), (MetricModifier{Tag::percent, 1.2, 0}));
  EXPECT_EQ(*parseMetricModifier("-100%"), (MetricModifier{Tag::percent, 0.0, 0}));
  EXPECT_EQ(*parseMetricModifier("-150%"), (MetricModifier{Tag::percent, 0.0, 0}));
  // Without a percent sign the number is an absolute integer. Underscores are allowed in it, but a
  // hex prefix is not.
  EXPECT_EQ(*parseMetricModifier("+3"), (MetricModifier{Tag::absolute, 0, 3}));
  EXPECT_EQ(*parseMetricModifier("-1_0"), (MetricModifier{Tag::absolute, 0, -10}));
  EXPECT_EQ(parseMetricModifier("0x3").error(), Error::InvalidFormat);
  EXPECT_EQ(parseMetricModifier("nan%").error(), Error::InvalidFormat);
  EXPECT_EQ(parseMetricModifier("%").error(), Error::InvalidFormat);
  EXPECT_EQ(parseMetricModifier("").error(), Error::InvalidFormat);
  EXPECT_EQ(parseMetricModifier(std::nullopt).error(), Error::ValueRequired);
}

TEST_F(ArenaTest, FontStyle) {
  FontStyle s;
  ASSERT_TRUE(parseFontStyle(*arena, s, "false").ok());
  EXPECT_EQ(s.tag, FontStyle::Tag::false_);
  ASSERT_TRUE(parseFontStyle(*arena, s, " Semi Bold ").ok());
  EXPECT_EQ(s.tag, FontStyle::Tag::name);
  // Only the exact keywords are special. Any other text is a style name and keeps its outer
  // blanks.
  EXPECT_EQ(s.name, " Semi Bold ");
  // Reads one byte past the view on purpose: the stored name must be followed by a NUL so that
  // data() can serve as a C string.
  EXPECT_EQ(s.name.data()[s.name.size()], '\0');
  ASSERT_TRUE(parseFontStyle(*arena, s, "default").ok());
  EXPECT_EQ(s.tag, FontStyle::Tag::default_);
  EXPECT_EQ(parseFontStyle(*arena, s, std::nullopt).error(), Error::ValueRequired);
}

TEST(CommaSplitter, Parts) {
  // Runs a splitter to its end and returns either all parts or the first error. Parts found before
  // an error are dropped.
  auto split = [](std::string_view text) -> std::variant<std::vector<std::string>, Error> {
    CommaSplitter s(text);
    std::vector<std::string> parts;
    for (;;) {
      auto p = s.next();
      // The result has two layers. A failed outer result is a syntax error, a good one with an
      // empty optional is the end of the text, and only then does the double dereference reach a
      // part.
      if (!p) return p.error();
      if (!p->has_value()) return parts;
      parts.emplace_back(**p);
    }
  };
  using Parts = std::vector<std::string>;
  // std::get throws when the variant holds the other type, so an unexpected outcome fails the test
  // here too.
  EXPECT_EQ(std::get<Parts>(split("a,b")), (Parts{"a", "b"}));
  // A trailing comma adds no empty part, but a leading or doubled comma does. Empty text gives no
  // parts at all.
  EXPECT_EQ(std::get<Parts>(split("a,")), (Parts{"a"}));
  EXPECT_EQ(std::get<Parts>(split(",a")), (Parts{"", "a"}));
  EXPECT_EQ(std::get<Parts>(split("a,,b")), (Parts{"a", "", "b"}));
  EXPECT_EQ(std::get<Parts>(split("")), Parts{});
  // A comma inside quotes does not split. The quotes stay in the part, because the splitter only
  // finds boundaries and leaves decoding to its caller.
  EXPECT_EQ(std::get<Parts>(split("x:\"a,b\",y")), (Parts{"x:\"a,b\"", "y"}));
  // An escaped quote does not open a quoted section, so the comma after it still splits.
  EXPECT_EQ(std::get<Parts>(split(R"(a\"b,c)")), (Parts{R"(a\"b)", "c"}));
  EXPECT_EQ(std::get<Parts>(split(R"(\u{41},\x41)")), (Parts{R"(\u{41})", R"(\x41)"}));
  // Text that ends inside an escape is UnfinishedEscape, while an escape that can never be valid
  // is IllegalEscape. 110000 is one past the last Unicode codepoint, 10FFFF.
  EXPECT_EQ(std::get<Error>(split("\"a,b")), Error::UnclosedQuote);
  EXPECT_EQ(std::get<Error>(split("a\\")), Error::UnfinishedEscape);
  EXPECT_EQ(std::get<Error>(split("a\\q")), Error::IllegalEscape);
  EXPECT_EQ(std::get<Error>(split("\\u{}")), Error::IllegalEscape);
  EXPECT_EQ(std::get<Error>(split("\\u{110000}")), Error::IllegalEscape);
  EXPECT_EQ(std::get<Error>(split("\\u{41")), Error::UnfinishedEscape);
  EXPECT_EQ(std::get<Error>(split("\\x4")), Error::UnfinishedEscape);
}

TEST(ParseString, Escapes) {
  // In this parser \x names a codepoint, not a byte: \xe9 becomes the two UTF-8 bytes c3 a9.
  // Surrogates such as D800 have no UTF-8 form and get their own error.
  const std::pair<std::string_view, std::variant<std::string, Error>> cases[] = {
      {R"(\u{1F600})", std::string("\xf0\x9f\x98\x80")},
      {R"(\x41\n)", std::string("A\n")},
      {R"(\xe9)", std::string("\xc3\xa9")},
      {R"(a\tb\\c\"d\'e)", std::string("a\tb\\c\"d'e")},
      {R"(\u{D800})", Error::Utf8CannotEncodeSurrogateHalf},
      {"\\", Error::InvalidString},
      {R"(\q)", Error::InvalidString},
      {R"(\u{zz})", Error::InvalidString},
  };
  for (const auto& [in, want] : cases) {
    std::string buf(in.size(), '\0');
    auto r = parseString({buf.data(), buf.size()}, in);
    if (std::holds_alternative<std::string>(want)) {
      ASSERT_TRUE(r.ok()) << in;
      EXPECT_EQ(std::string(*r), std::get<std::string>(want)) << in;
    } else {
      ASSERT_FALSE(r.ok()) << in;
      EXPECT_EQ(r.error(), std::get<Error>(want)) << in;
    }
  }
  // Two characters cannot fit in one byte, and the parser reports that instead of writing past the
  // end.
  char small[1];
  EXPECT_EQ(parseString(small, "ab").error(), Error::OutOfMemory);
}

TEST_F(ArenaTest, StringLiteral) {
  // The outer quotes are part of the input and are removed.
  EXPECT_EQ(*decodeStringLiteral(*arena, R"("a, b")"), "a, b");
  EXPECT_EQ(*decodeStringLiteral(*arena, R"("\x41\u{e9}")"), "A\xc3\xa9");
  EXPECT_EQ(*decodeStringLiteral(*arena, R"("\xff")"), "\xff");
  // A real line break inside the literal is rejected.
  EXPECT_FALSE(decodeStringLiteral(*arena, "\"a\nb\"").ok());
  EXPECT_FALSE(decodeStringLiteral(*arena, R"("\u{D800}")").ok());
  EXPECT_FALSE(decodeStringLiteral(*arena, R"("\q")").ok());
}

TEST_F(ArenaTest, RepeatableStringAndMark) {
  RepeatableString l;
  ASSERT_TRUE(parseRepeatableString(*arena, l, "A").ok());
  ASSERT_TRUE(parseRepeatableString(*arena, l, " B ").ok());
  ASSERT_EQ(l.list.size(), 2u);
  EXPECT_EQ(l.list[1], " B ");
  // With this flag set, the next value drops the existing entries before it is added, and the flag
  // is then cleared. C therefore replaces A and B, while D is appended to C.
  l.replace_next = true;
  ASSERT_TRUE(parseRepeatableString(*arena, l, "C").ok());
  ASSERT_TRUE(parseRepeatableString(*arena, l, "D").ok());
  ASSERT_EQ(l.list.size(), 2u);
  EXPECT_EQ(l.list[0], "C");
  EXPECT_FALSE(l.replace_next);
  EXPECT_EQ(parseRepeatableString(*arena, l, std::nullopt).error(), Error::ValueRequired);
}

TEST_F(ArenaTest, FontVariation) {
  RepeatableFontVariation l;
  ASSERT_TRUE(parseFontVariation(*arena, l, " wght = 700 ").ok());
  ASSERT_EQ(l.list.size(), 1u);
  // The four ASCII letters are packed with the first in the highest byte: w, g, h, t are 77, 67,
  // 68, 74.
  EXPECT_EQ(l.list[0].id, 0x77676874u);
  EXPECT_EQ(l.list[0].value, 700.0);
  // In order: no equals sign, a name that is not four characters long, a value that is no number,
  // an infinite value and an empty name.
  for (const char* bad : {"wdth", "ital2=1", "wght=heavy", "wght=inf", "=1"}) {
    EXPECT_EQ(parseFontVariation(*arena, l, bad).error(), Error::InvalidValue) << bad;
  }
  EXPECT_EQ(l.list.size(), 1u);
}

TEST_F(ArenaTest, CodepointMaps) {
  RepeatableCodepointMap m;
  // Each range becomes its own entry with the shared family, and a single codepoint is stored as a
  // range whose first and last are equal.
  ASSERT_TRUE(parseCodepointMap(*arena, m, "U+E000-U+E0FF,U+F000=Symbols Font").ok());
  ASSERT_EQ(m.list.size(), 2u);
  EXPECT_EQ(m.list[0].first, 0xE000u);
  EXPECT_EQ(m.list[0].last, 0xE0FFu);
  EXPECT_EQ(m.list[1].first, 0xF000u);
  EXPECT_EQ(m.list[1].last, 0xF000u);
  EXPECT_EQ(m.list[1].family, "Symbols Font");
  // An empty optional means the text must parse. A trailing comma is accepted after a range but
  // not after a single codepoint. Ranges must ascend, the U must be upper case, and an empty range
  // list is valid.
  const std::pair<const char*, std::optional<Error>> cases[] = {
      {"U+41,=F", Error::InvalidValue},
      {"U+41-U+5A,=F", {}},
      {"U+5A-U+41=F", Error::InvalidValue},
      {"u+41=F", Error::InvalidValue},
      {"=F", {}},
      {"U+41 - U+42=F", {}},
      {"U+41-=F", Error::InvalidValue},
      {"U+41x=F", Error::InvalidValue},
      {"U+200000=F", Error::InvalidValue},
      {"U+41", Error::InvalidValue},
  };
  for (const auto& [text, want] : cases) {
    // A new map for each row keeps entries from one case out of the next.
    RepeatableCodepointMap fresh;
    auto r = parseCodepointMap(*arena, fresh, text);
    if (want) {
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error(), *want) << text;
    } else {
      EXPECT_TRUE(r.ok()) << text;
    }
  }
  RepeatableCodepointMap empty;
  ASSERT_TRUE(parseCodepointMap(*arena, empty, " = Font").ok());
  // With no ranges before the equals sign the call succeeds but stores nothing.
  EXPECT_TRUE(empty.list.empty());

  RepeatableClipboardCodepointMap c;
  // The replacement does not begin with U+, so it is taken as literal text.
  ASSERT_TRUE(parseClipboardCodepointMap(*arena, c, "U+2500-U+257F=+").ok());
  EXPECT_EQ(c.list[0].replacement.tag, ClipboardReplacement::Tag::text);
  EXPECT_EQ(c.list[0].replacement.text, "+");
  ASSERT_TRUE(parseClipboardCodepointMap(*arena, c, "U+00A0=U+0020").ok());
  EXPECT_EQ(c.list[1].replacement.tag, ClipboardReplacement::Tag::codepoint);
  EXPECT_EQ(c.list[1].replacement.codepoint, 0x20u);
  // A replacement that begins with U+ must be a valid codepoint and does not fall back to literal
  // text. Literal text must be valid UTF-8, which the byte ff on the next line is not.
  EXPECT_EQ(parseClipboardCodepointMap(*arena, c, "U+41=U+zz").error(), Error::InvalidValue);
  EXPECT_EQ(parseClipboardCodepointMap(*arena, c, "U+41=\xff").error(), Error::InvalidValue);
  ASSERT_TRUE(parseClipboardCodepointMap(*arena, c, "U+41=").ok());
}

TEST_F(ArenaTest, StringMap) {
  RepeatableStringMap m;
  ASSERT_TRUE(parseStringMap(*arena, m, "FOO=bar").ok());
  ASSERT_TRUE(parseStringMap(*arena, m, "X=1").ok());
  // Key and value are both trimmed, so this finds the first entry and changes its value without
  // moving it or adding another.
  ASSERT_TRUE(parseStringMap(*arena, m, " FOO = baz ").ok());
  ASSERT_EQ(m.list.size(), 2u);
  EXPECT_EQ(m.list[0].key, "FOO");
  EXPECT_EQ(m.list[0].value, "baz");
  // A blank value removes the key. Doing this for a key that does not exist also succeeds, but a
  // text without an equals sign is an error.
  ASSERT_TRUE(parseStringMap(*arena, m, "FOO= \t").ok());
  ASSERT_EQ(m.list.size(), 1u);
  EXPECT_EQ(m.list[0].key, "X");
  ASSERT_TRUE(parseStringMap(*arena, m, "MISSING=").ok());
  EXPECT_EQ(parseStringMap(*arena, m, "FOO").error(), Error::ValueRequired);
}

// Many keys through the index: insertion order kept, a later value replaces in place,
// removals in the middle leave every other key findable, and a copied list (as a clone
// makes) is indexed again before it is used.
TEST_F(ArenaTest, StringMapWithManyKeys) {
  RepeatableStringMap m;
  constexpr size_t kKeys = 5000;
  // "K<i>", built by appending (g++ 12 at -O3 flags `"K" + std::string` as overlapping).
  auto key = [](size_t i) { return std::string("K").append(std::to_string(i)); };
  for (size_t i = 0; i < kKeys; ++i)
    ASSERT_TRUE(parseStringMap(*arena, m, key(i).append("=").append(std::to_string(i))).ok());
  ASSERT_TRUE(parseStringMap(*arena, m, "K7=seven").ok());
  ASSERT_EQ(m.list.size(), kKeys);
  EXPECT_EQ(m.list[7].value, "seven");
  // Removes the even keys, including the first entry, so every remaining key moves to a new
  // position. K1, K3, K5 and K7 now come first, which puts K7 at index 3.
  for (size_t i = 0; i < kKeys; i += 2)
    ASSERT_TRUE(parseStringMap(*arena, m, key(i).append("=")).ok());
  ASSERT_EQ(m.list.size(), kKeys / 2);
  EXPECT_EQ(m.list[0].key, "K1");
  EXPECT_EQ(m.list[3].key, "K7");
  // Adds a key after the removals, to show that new entries still go to the end and the lookups
  // below still hold.
  ASSERT_TRUE(parseStringMap(*arena, m, "NEW=1").ok());
  for (size_t i = 0; i < kKeys; ++i) {
    // get returns null for a missing key, so the odd branch asserts before it dereferences.
    const auto* v = m.get(key(i));
    if (i % 2 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, i == 7 ? "seven" : std::to_string(i)) << i;
    }
  }
  EXPECT_EQ(m.list[m.list.size() - 1].key, "NEW");

  RepeatableStringMap copy;
  // Appends straight to the list without parseStringMap, so the parser has not seen these entries
  // when K1 is set below. If K1 were not found, it would be added a second time and the size check
  // would fail.
  for (const auto& e : m.list)
    ASSERT_TRUE(copy.list.append(*arena, e));
  ASSERT_TRUE(parseStringMap(*arena, copy, "K1=changed").ok());
  ASSERT_TRUE(parseStringMap(*arena, copy, "OTHER=2").ok());
  EXPECT_EQ(*copy.get("K1"), "changed");
  // The original keeps its value, so a change in the copy must not write through to it.
  EXPECT_EQ(*m.get("K1"), "1");
  EXPECT_EQ(copy.list.size(), m.list.size() + 1);
  EXPECT_EQ(m.get("OTHER"), nullptr);
}

TEST_F(ArenaTest, ReadableIO) {
  RepeatableReadableIO l;
  ASSERT_TRUE(parseReadableIO(*arena, l, "raw:hello").ok());
  ASSERT_TRUE(parseReadableIO(*arena, l, "path:/tmp/x").ok());
  // An unknown prefix is no error: the whole text is kept, colon included.
  ASSERT_TRUE(parseReadableIO(*arena, l, "hello:world").ok());
  // A bare tag name, once trimmed, selects the tag with empty text.
  ASSERT_TRUE(parseReadableIO(*arena, l, " path ").ok());
  ASSERT_EQ(l.list.size(), 4u);
  EXPECT_EQ(l.list[0].tag, ReadableIO::Tag::raw);
  EXPECT_EQ(l.list[0].text, "hello");
  EXPECT_EQ(l.list[1].tag, ReadableIO::Tag::path);
  EXPECT_EQ(l.list[1].text, "/tmp/x");
  EXPECT_EQ(l.list[2].text, "hello:world");
  EXPECT_EQ(l.list[3].tag, ReadableIO::Tag::path);
  EXPECT_EQ(l.list[3].text, "");
  EXPECT_EQ(parseReadableIO(*arena, l, "raw:a\\qb").error(), Error::InvalidString);
  EXPECT_EQ(parseReadableIO(*arena, l, "path:\\u{DFFF}").error(),
            Error::Utf8CannotEncodeSurrogateHalf);
  // The two failed calls above added nothing.
  EXPECT_EQ(l.list.size(), 4u);
}

TEST_F(ArenaTest, Command) {
  Command c;
  ASSERT_TRUE(parseCommand(*arena, c, "direct:ls -la").ok());
  ASSERT_EQ(c.tag, Command::Tag::direct);
  ASSERT_EQ(c.args.size(), 2u);
  EXPECT_EQ(c.args[1], "-la");
  // Direct commands split at every single space, so two spaces in a row produce an empty argument
  // between them. For the same reason "direct:" with nothing after it still gives one argument.
  ASSERT_TRUE(parseCommand(*arena, c, "direct:a  b").ok());
  ASSERT_EQ(c.args.size(), 3u);
  EXPECT_EQ(c.args[1], "");
  ASSERT_TRUE(parseCommand(*arena, c, "shell:echo hi").ok());
  EXPECT_EQ(c.tag, Command::Tag::shell);
  EXPECT_EQ(c.shell, "echo hi");
  // Without a known prefix the text is a shell command, trimmed at both ends. The colon inside the
  // quotes is not taken for a prefix.
  ASSERT_TRUE(parseCommand(*arena, c, "  bash -c 'x:y' ").ok());
  EXPECT_EQ(c.shell, "bash -c 'x:y'");
  ASSERT_TRUE(parseCommand(*arena, c, "direct:").ok());
  EXPECT_EQ(c.args.size(), 1u);
  EXPECT_EQ(parseCommand(*arena, c, "   ").error(), Error::ValueRequired);
}

TEST_F(ArenaTest, Paths) {
  Path p;
  bool parsed = false;
  // The leading question mark marks the path as optional and is removed, while the tilde is stored
  // as written.
  ASSERT_TRUE(parsePath(*arena, p, "?~/bg.png", &parsed).ok());
  EXPECT_TRUE(parsed);
  EXPECT_EQ(p.kind, Path::Kind::optional);
  EXPECT_EQ(p.path, "~/bg.png");
  ASSERT_TRUE(parsePath(*arena, p, "\"/a b/c\"", &parsed).ok());
  EXPECT_EQ(p.kind, Path::Kind::required);
  EXPECT_EQ(p.path, "/a b/c");
  // Nothing is left after the question mark. The call succeeds but reports parsed as false and
  // keeps the previous path, which is why the flag has to be checked as well as the result.
  ASSERT_TRUE(parsePath(*arena, p, "?", &parsed).ok());
  EXPECT_FALSE(parsed);
  EXPECT_EQ(p.path, "/a b/c");
  RepeatablePath l;
  // An empty quoted path counts as empty too, so the list gets no entry.
  ASSERT_TRUE(parseRepeatablePath(*arena, l, "?\"\"").ok());
  EXPECT_TRUE(l.list.empty());
  ASSERT_TRUE(parseRepeatablePath(*arena, l, "x.glsl").ok());
  EXPECT_EQ(l.list.size(), 1u);
  EXPECT_EQ(parseRepeatablePath(*arena, l, std::nullopt).error(), Error::ValueRequired);
}

TEST_F(ArenaTest, ColorList) {
  ColorList l;
  // The trailing comma adds no colour, and blanks around an item are ignored.
  ASSERT_TRUE(parseColorList(*arena, l, "red, #00ff00,").ok());
  ASSERT_EQ(l.colors.size(), 2u);
  EXPECT_EQ(l.colors[1], rgb(0x00ff00));
  std::string many;
  // Builds 65 valid colours, so the failure below comes from their number and not from any one of
  // them.
  for (int i = 0; i < 65; ++i)
    many += "red,";
  EXPECT_EQ(parseColorList(*arena, l, many).error(), Error::InvalidValue);
  // A list of nothing but commas has no colour in it and is rejected. On the next line the error
  // of the bad colour itself is passed on.
  EXPECT_EQ(parseColorList(*arena, l, ",,,").error(), Error::InvalidValue);
  EXPECT_EQ(parseColorList(*arena, l, "red,#12345g").error(), Error::InvalidCharacter);
}

TEST_F(ArenaTest, Theme) {
  Theme t;
  // A single name sets both the light and the dark theme.
  ASSERT_TRUE(parseTheme(*arena, t, " Dracula ").ok());
  EXPECT_EQ(t.light, "Dracula");
  EXPECT_EQ(t.dark, "Dracula");
  ASSERT_TRUE(parseTheme(*arena, t, "light:A, dark : B").ok());
  EXPECT_EQ(t.light, "A");
  EXPECT_EQ(t.dark, "B");
  // The quotes protect the comma, and they are removed from the stored name.
  ASSERT_TRUE(parseTheme(*arena, t, R"(light:"x, y",dark:z)").ok());
  EXPECT_EQ(t.light, "x, y");
  const std::pair<const char*, Error> errors[] = {
      {"light:A", Error::InvalidValue},       {"dark:B,other:C", Error::InvalidValue},
      {"A:B", Error::InvalidValue},           {"light:\"A,dark:B", Error::UnclosedQuote},
      {"light:A,darkB", Error::InvalidValue}, {"light:\\q,dark:B", Error::IllegalEscape}};
  for (auto [text, want] : errors) {
    auto r = parseTheme(*arena, t, text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), want) << text;
    // Some rows hold a valid light part before the error, so this shows that nothing is stored
    // until the whole text has been accepted.
    EXPECT_EQ(t.light, "x, y") << text;
  }
}

TEST_F(ArenaTest, MouseScrollMultiplier) {
  MouseScrollMultiplier m;
  ASSERT_TRUE(parseMouseScrollMultiplier(*arena, m, "2").ok());
  EXPECT_EQ(m, (MouseScrollMultiplier{2, 2}));
  // Naming one field leaves the other as it was, so the result depends on the calls before it.
  ASSERT_TRUE(parseMouseScrollMultiplier(*arena, m, "precision:0.5").ok());
  EXPECT_EQ(m, (MouseScrollMultiplier{0.5, 2}));
  // An empty value resets the field to its default, 3, and not to the 2 it held before.
  ASSERT_TRUE(parseMouseScrollMultiplier(*arena, m, "discrete:").ok());
  EXPECT_EQ(m, (MouseScrollMultiplier{0.5, 3}));
  ASSERT_TRUE(parseMouseScrollMultiplier(*arena, m, "precision: \"4\" , discrete:5").ok());
  EXPECT_EQ(m, (MouseScrollMultiplier{4, 5}));
  EXPECT_EQ(parseMouseScrollMultiplier(*arena, m, "precision:x").error(), Error::InvalidValue);
  EXPECT_EQ(parseMouseScrollMultiplier(*arena, m, "nan").error(), Error::InvalidValue);
  EXPECT_EQ(parseMouseScrollMultiplier(*arena, m, "\"a").error(), Error::UnclosedQuote);
  EXPECT_EQ(m, (MouseScrollMultiplier{4, 5}));
}

TEST(ParseCommandAction, StructuredParameters) {
  using input::Binding;
  // Entry texts name each field, and their order is free, while binding texts are positional.
  // Parsing the matching binding text gives the expected action for the comparison.
  EXPECT_EQ(*parseCommandAction("write_screen_file:action:copy,emit:vt"),
            *Binding::Action::parse("write_screen_file:copy,vt"));
  EXPECT_EQ(*parseCommandAction("write_screen_file:emit:html,action:open"),
            *Binding::Action::parse("write_screen_file:open,html"));
  // These parameters have no field names, so their positions, 0 and 1, serve as the keys.
  EXPECT_EQ(*parseCommandAction("resize_split:0:left,1:10"),
            *Binding::Action::parse("resize_split:left,10"));
  auto cursor = parseCommandAction("cursor_key:normal:a,application:b");
  ASSERT_TRUE(cursor.ok());
  EXPECT_EQ(cursor->str, "a");
  EXPECT_EQ(cursor->str2, "b");
  EXPECT_EQ(*parseCommandAction("reset"), Binding::Action::of(Binding::Action::Tag::reset));
  EXPECT_TRUE(parseCommandAction("reset:").ok());
  // An action whose parameter has a default may leave it out, and both parsers then agree.
  EXPECT_EQ(*parseCommandAction("copy_to_clipboard"), *Binding::Action::parse("copy_to_clipboard"));
  // Structured parameters must name every field, so a missing emit or the positional form fails.
  // Number errors pass through unchanged: "goto_tab:x" is InvalidCharacter and the split amount
  // 70000 is Overflow.
  const std::pair<const char*, Error> errors[] = {
      {"write_screen_file:action:copy", Error::InvalidValue},
      {"write_screen_file:copy,vt", Error::InvalidValue},
      {"write_screen_file:action:copy,emit:pdf", Error::InvalidValue},
      {"reset:x", Error::InvalidValue},
      {"nope", Error::InvalidValue},
      {"goto_tab", Error::InvalidValue},
      {"goto_tab:x", Error::InvalidCharacter},
      {"set_font_size:inf", Error::InvalidValue},
      {"resize_split:0:left,1:70000", Error::Overflow},
  };
  for (auto [text, want] : errors) {
    auto r = parseCommandAction(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), want) << text;
  }
}

// Where a binding text and an entry read the same parameter text differently; every
// other form is shared.
TEST(ParseCommandAction, DiffersFromBindingTextsOnlyInItsForms) {
  using input::Binding;
  struct Case {
    const char* text;
    bool binding_ok;
    bool entry_ok;
  };
  const Case cases[] = {
      {"goto_split:top", true, false},          // the alias of binding texts
      {"reset:", false, true},                  // an empty parameter is no parameter
      {"write_screen_file:copy", true, false},  // positional, format defaults to plain
      {"scroll_to_row:0x10", false, true},      // the configuration's integers
      {"scroll_to_row:1_000", true, true},
      {"set_font_size:0x1p4", false, true},  // and its floats
      {"resize_split:left,+5", false, false},
      {"cursor_key:normal:a,application:b", false, true},
      {"goto_split:up", true, true},
      {"jump_to_prompt:-1", true, true},
  };
  // Runs each text through both parsers, so a change that makes one form common to both or breaks
  // a shared one shows up here.
  for (const auto& c : cases) {
    EXPECT_EQ(Binding::Action::parse(c.text).ok(), c.binding_ok) << c.text;
    EXPECT_EQ(parseCommandAction(c.text).ok(), c.entry_ok) << c.text;
  }
  // Checks the values as well, since accepting the prefix alone would not prove that the digits
  // were read in base 16.
  EXPECT_EQ(parseCommandAction("scroll_to_row:0x10")->u64, 16u);
  EXPECT_EQ(parseCommandAction("set_font_size:0x1p4")->f32, 16.0f);
}

}  // namespace
}  // namespace nuvix::config
