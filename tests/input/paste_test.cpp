/*
 * Checks which pastes count as safe to send and how pasted text is turned into bytes for the
 * terminal. encode() returns a list of views: unbracketed text has its line endings converted to
 * carriage returns, and bracketed text stays unchanged between a start and an end mark. Converted
 * text lives in the scratch writer and other text in the caller's string, so both must outlive the
 * views.
 */
#include "input/paste.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/failing_allocator.h"

namespace nuvix::input::paste {
namespace {

// Joins the pieces into a string of its own while the scratch writer still exists. The buffer is
// deliberately small, so a longer conversion has to grow onto the heap.
std::string sent(std::string_view data, bool bracketed) {
  char buf[38];
  ByteWriter scratch(buf, Allocator::heap());
  auto pieces = encode(data, bracketed, scratch);
  EXPECT_TRUE(pieces);
  std::string out;
  if (pieces)
    for (std::string_view p : *pieces)
      out += p;
  return out;
}

// Unbracketed, a line feed or carriage return makes a paste unsafe, since it could run a command.
// Bracketed, the end mark is unsafe even when such pastes are trusted, because it would close the
// bracket early; a cut-off end mark or a start mark is accepted.
TEST(Paste, Safety) {
  struct Case {
    std::string_view data;
    bool unbracketed;       // outside bracketed paste
    bool bracketed;         // bracketed, bracketed pastes trusted
    bool bracketed_unsafe;  // bracketed, bracketed pastes not trusted
  };
  const Case cases[] = {
      {"ls", true, true, true},
      {"", true, true, true},
      {"ls\n", false, true, false},
      {"\nls", false, true, false},
      {"ls\r\n", false, true, false},
      {"ls\r", false, true, false},
      {"echo a\rrm -rf ~", false, true, false},
      {"abc\x1b[201~def", false, false, false},
      {"\x1b[201~", false, false, false},
      {"abc\x1b[201", true, true, true},
      {"abc\x1b[200~def", true, true, true},
      {"tab\tand escape\x1b", true, true, true},
      {"caf\xc3\xa9", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.data)));
    EXPECT_EQ(isSafe(c.data, false, true), c.unbracketed);
    // The trust setting has no effect outside bracketed paste, so both values must agree.
    EXPECT_EQ(isSafe(c.data, false, false), c.unbracketed);
    EXPECT_EQ(isSafe(c.data, true, true), c.bracketed);
    EXPECT_EQ(isSafe(c.data, true, false), c.bracketed_unsafe);
  }
}

TEST(Paste, Encoding) {
  struct Case {
    std::string_view data;
    bool bracketed;
    std::string_view expected;
  };
  // A pair of CR and LF becomes one CR, and a lone LF becomes CR. The pair is matched from the
  // left, so CR CR LF gives two, and LF CR is no pair and gives two as well.
  const Case cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"ls", false, "ls"},
      {"a\r\nb", false, "a\rb"},
      {"a\nb", false, "a\rb"},
      {"a\rb", false, "a\rb"},
      {"\n\n", false, "\r\r"},
      {"\r\n\r\n", false, "\r\r"},
      {"\r\r\n", false, "\r\r"},
      {"\n\r", false, "\r\r"},
      {"line\n", false, "line\r"},
      {"ls\n", true, "\x1b[200~ls\n\x1b[201~"},
      {"a\r\nb", true, "\x1b[200~a\r\nb\x1b[201~"},
      {"abc\x1b[201~def", true, "\x1b[200~abc\x1b[201~def\x1b[201~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.data)) + (c.bracketed ? " bracketed" : ""));
    EXPECT_EQ(sent(c.data, c.bracketed), std::string(c.expected));
  }
}

// Only a conversion uses the scratch writer; text without line feeds and bracketed
// pastes are sent from the caller's bytes.
TEST(Paste, OnlyConversionsAreCopied) {
  char buf[8];
  // This allocator refuses the first request, so any growth beyond the 8 bytes fails.
  testing::FailingAllocator alloc(0);
  ByteWriter scratch(buf, alloc.allocator());
  const std::string long_text(100, 'x');
  auto pieces = encode(long_text, false, scratch);
  ASSERT_TRUE(pieces);
  // Comparing addresses proves that the piece is a view of the caller's text and not an equal
  // copy.
  EXPECT_EQ((*pieces)[0].data(), long_text.data());
  // The argument is a temporary that is gone after this statement, so only the size of the piece
  // is read below. Piece 1 is the text itself, between the two marks: 100 letters and the line
  // feed.
  pieces = encode(long_text + "\n", true, scratch);
  ASSERT_TRUE(pieces);
  EXPECT_EQ((*pieces)[1].size(), 101u);
  EXPECT_TRUE(scratch.empty());

  // A conversion that does not fit and cannot grow is an error, not a cut paste.
  pieces = encode(long_text + "\n", false, scratch);
  ASSERT_FALSE(pieces);
  EXPECT_EQ(pieces.error(), WriteError::OutOfMemory);
}

// Long pastes with every mix of line endings, against the rule written the plain way.
TEST(Paste, LongConversionsMatchTheRule) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', '\r', '\n', 'b'};
  for (int round = 0; round < 50; ++round) {
    std::string data(rng() % 300, 'a');
    for (char& c : data)
      c = alphabet[rng() % 4];
    std::string expected;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
        expected += '\r';
        // Skips the LF of the pair, which would otherwise add a second CR.
        ++i;
      } else {
        expected += data[i] == '\n' ? '\r' : data[i];
      }
    }
    SCOPED_TRACE(::testing::PrintToString(data));
    EXPECT_EQ(sent(data, false), expected);
  }
}

}  // namespace
}  // namespace nuvix::input::paste
