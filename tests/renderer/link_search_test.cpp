#include "renderer/link_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"

namespace nuvix::renderer {
namespace {

// Rows of ASCII text, each `cols` wide (blank cells are NUL), with their wrap flags.
ViewportText textOf(const std::vector<std::string>& rows, uint16_t cols,
                    const std::vector<bool>& wraps = {}) {
  ViewportText t;
  for (uint32_t y = 0; y < rows.size(); ++y) {
    for (uint16_t x = 0; x < cols; ++x) {
      const uint32_t cp = x < rows[y].size() ? uint8_t(rows[y][x]) : 0;
      EXPECT_TRUE(t.appendCell(cp, {}, x, y));
    }
    t.endRow(cols, y, y < wraps.size() && wraps[y]);
  }
  return t;
}

std::shared_ptr<const LinkPatterns> patterns(std::vector<std::string_view> p) {
  auto r = LinkPatterns::compile(p);
  EXPECT_TRUE(r);
  return r ? *r : nullptr;
}

std::string linkCells(const LinkSet& links, uint16_t cols, uint32_t rows) {
  std::string out;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint16_t x = 0; x < cols; ++x)
      out += links.contains(x, y) ? 'L' : '.';
    out += '|';
  }
  return out;
}

TEST(ViewportText, MapsEveryByteToItsCell) {
  ViewportText t;
  const uint32_t accent[] = {0x301};
  ASSERT_TRUE(t.appendCell('e', accent, 0, 0));
  ASSERT_TRUE(t.appendCell(0, {}, 1, 0));
  ASSERT_TRUE(t.appendCell(0x1F600, {}, 2, 0));
  t.endRow(4, 0, false);
  EXPECT_EQ(t.text(), std::string("e\xcc\x81") + std::string(1, '\0') + "\xf0\x9f\x98\x80\n");
  ASSERT_EQ(t.map().size(), t.text().size());
  EXPECT_EQ(t.map()[2].x, 0);
  EXPECT_EQ(t.map()[3].x, 1);
  EXPECT_EQ(t.map()[7].x, 2);
  EXPECT_EQ(t.map()[8].x, 4);  // the newline: one past the row's last cell
  // A codepoint without a UTF-8 form writes nothing of its cell.
  EXPECT_FALSE(t.appendCell(0xD800, {}, 3, 0));
  EXPECT_EQ(t.map().size(), t.text().size());
}

TEST(LinkScan, FindsUrlsAcrossSoftWrapsButNotBarePaths) {
  auto p = patterns({config::kDefaultLinkRegex});
  ASSERT_TRUE(p);
  // "see https://ex.com/a" wrapped at 10 columns, then a bare path.
  const ViewportText t = textOf({"see https:", "//ex.com/a", "/usr/bin"}, 10, {true, false});
  LinkSet links;
  links.reset(10, 3);
  ASSERT_TRUE(scanLinks(*p, t, links));
  EXPECT_EQ(linkCells(links, 10, 3), "....LLLLLL|LLLLLLLLLL|..........|");
}

TEST(LinkScan, PrefixIgnoresAsciiCase) {
  auto p = patterns({"[A-Za-z]+://[a-z.]+"});
  const ViewportText t = textOf({"HTTPS://a.b x"}, 13);
  LinkSet links;
  links.reset(13, 1);
  ASSERT_TRUE(scanLinks(*p, t, links));
  EXPECT_EQ(linkCells(links, 13, 1), "LLLLLLLLLLL..|");
  EXPECT_TRUE(hasLinkPrefix("Mailto:x"));
  EXPECT_FALSE(hasLinkPrefix("/usr/bin"));
  EXPECT_FALSE(hasLinkPrefix("http:/"));
}

TEST(LinkScan, HardBreakJoinsOnlyBetweenUrlBytes) {
  auto p = patterns({"https?://[^\\s\\x00]+"});
  // The program printed the URL in two lines, the second starting with a URL byte.
  ViewportText joined = textOf({"http://a.b", "/c d"}, 10);
  EXPECT_TRUE(joined.joinUrlContinuations());
  LinkSet links;
  links.reset(10, 2);
  ASSERT_TRUE(scanLinks(*p, joined, links));
  EXPECT_EQ(linkCells(links, 10, 2), "LLLLLLLLLL|LL........|");

  // A space after the break keeps them apart.
  ViewportText apart = textOf({"http://a.b", " c"}, 10);
  EXPECT_FALSE(apart.joinUrlContinuations());
  links.reset(10, 2);
  ASSERT_TRUE(scanLinks(*p, apart, links));
  EXPECT_EQ(linkCells(links, 10, 2), "LLLLLLLLLL|..........|");
}

TEST(LinkScan, EmptyMatchesAdvanceAndLaterMatchesAreStillFound) {
  // Matches the empty string everywhere, and URLs.
  auto p = patterns({"(?:https://[a-z]+)?"});
  ViewportText t;
  ASSERT_TRUE(t.appendCell(0xE9, {}, 0, 0));  // two bytes: resumes at a character start
  const std::string rest = " https://ab";
  for (uint16_t x = 1; x <= rest.size(); ++x)
    ASSERT_TRUE(t.appendCell(uint8_t(rest[x - 1]), {}, x, 0));
  t.endRow(12, 0, false);
  LinkSet links;
  links.reset(12, 1);
  ASSERT_TRUE(scanLinks(*p, t, links));  // returns: the scan never stalls
  EXPECT_TRUE(links.contains(2, 0));
  EXPECT_TRUE(links.contains(11, 0));
  EXPECT_FALSE(links.contains(1, 0));
}

TEST(LinkPatterns, InvalidPatternIsAnError) {
  size_t failed = 99;
  std::vector<std::string_view> p = {"ok", "(unclosed"};
  auto r = LinkPatterns::compile(p, &failed);
  ASSERT_FALSE(r);
  EXPECT_EQ(failed, 1u);
}

TEST(LinkSet, IgnoresCellsOutsideTheGrid) {
  LinkSet s;
  s.reset(4, 2);
  s.add(4, 0);
  s.add(0, 2);
  EXPECT_TRUE(s.empty());
  s.add(3, 1);
  s.add(3, 1);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.contains(3, 1));
}

}  // namespace
}  // namespace nuvix::renderer
