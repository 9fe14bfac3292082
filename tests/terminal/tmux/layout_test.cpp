/*
 * Parses tmux layout strings and compares a compact print of the resulting tree. parse() runs
 * Layout::parseWithChecksum on a fresh arena, then has shape() print the tree or names the error.
 * withSum() supplies a right checksum, so that the grammar or the depth alone decides the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/tmux/layout.h"

namespace nuvix::terminal::tmux {
namespace {

using Error = Layout::Error;

// A layout in a compact form: "WxH@X,Y#pane" or "{…}" / "[…]" of children.
std::string shape(const Layout& l) {
  std::string out = std::to_string(l.width) + "x" + std::to_string(l.height) + "@" +
                    std::to_string(l.x) + "," + std::to_string(l.y);
  if (l.kind == Layout::Kind::pane) return out + "#" + std::to_string(l.pane);
  out += l.kind == Layout::Kind::horizontal ? "{" : "[";
  for (size_t i = 0; i < l.children.size(); ++i) {
    if (i > 0) out += ' ';
    // The recursion is bounded, because parseWithChecksum refuses trees deeper than kMaxDepth.
    out += shape(l.children[i]);
  }
  return out + (l.kind == Layout::Kind::horizontal ? "}" : "]");
}

// The text's layout, or "error.<name>".
std::string parse(const std::string& text) {
  Arena arena{Allocator::heap()};
  auto r = Layout::parseWithChecksum(arena, text);
  std::string out = "error.";
  if (r)
    out = shape(*r);
  else
    out += errorName(r.error());
  // The tree's memory belongs to the arena, so it is released only after shape() has copied the
  // numbers into out.
  arena.deinit();
  return out;
}

// Prefixes a body with its checksum.
std::string withSum(const std::string& body) {
  // Four digits and the terminating null. The format keeps leading zeros and writes lower case,
  // which the parser insists on: B25E is refused where b25e passes.
  char sum[5];
  std::snprintf(sum, sizeof sum, "%04x", Layout::checksum(body));
  std::string out(sum);
  out += ',';
  out += body;
  return out;
}

struct Case {
  std::string text;
  std::string result;
};

TEST(LayoutTest, ParsesOrRefusesEachText) {
  // Numbers may have a leading plus sign and underscores between digits, so 1_0 is pane 10, but no
  // space, and they stop at 18446744073709551615. A list with one child stays a list, and its
  // closing bracket has to match the opening one.
  const Case cases[] = {
      {"b25e,80x24,0,0,1", "80x24@0,0#1"},
      {"5468,159x48,0,0{79x48,0,0,1,79x48,80,0,2}", "159x48@0,0{79x48@0,0#1 79x48@80,0#2}"},
      {"41a3,80x24,0,0[80x12,0,0,3,80x11,0,13,4]", "80x24@0,0[80x12@0,0#3 80x11@0,13#4]"},
      {"7de0,159x48,0,0{79x48,0,0[79x24,0,0,1,79x23,0,25,3],79x48,80,0,2}",
       "159x48@0,0{79x48@0,0[79x24@0,0#1 79x23@0,25#3] 79x48@80,0#2}"},
      {"a452,80x24,0,0{80x24,0,0,1}", "80x24@0,0{80x24@0,0#1}"},
      // As tmux 3.3a wrote them in the recorded session.
      {"b25d,80x24,0,0,0", "80x24@0,0#0"},
      {"8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}", "80x24@0,0{40x24@0,0#0 39x24@41,0#1}"},
      {"B25E,80x24,0,0,1", "error.ChecksumMismatch"},
      {"b25f,80x24,0,0,1", "error.ChecksumMismatch"},
      {"b25e;80x24,0,0,1", "error.SyntaxError"},
      {"b25", "error.SyntaxError"},
      {"0000,", "error.SyntaxError"},
      {"598c,80x24,0,0,1]", "error.SyntaxError"},
      {"5448,159x48,0,0{79x48,0,0,1,79x48,80,0,2]", "error.SyntaxError"},
      {"645b,80x24,0,0,", "error.SyntaxError"},
      {"b7be,+80x24,0,0,1", "80x24@0,0#1"},
      {withSum("80x24,0,0{80x24,0,0,1"), "error.SyntaxError"},
      {withSum("80x24,0,0,1_0"), "80x24@0,0#10"},
      {withSum("80 x24,0,0,1"), "error.SyntaxError"},
      {withSum("18446744073709551615x1,0,0,1"), "18446744073709551615x1@0,0#1"},
      {withSum("18446744073709551616x1,0,0,1"), "error.SyntaxError"},
      {withSum("80x24,0,0"), "error.SyntaxError"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse(c.text), c.result) << c.text;
}

// Nesting costs one level of recursion per list: deep nesting is refused, not followed.
TEST(LayoutTest, NestingIsBounded) {
  // The last allowed depth, the first refused one, and one so deep that following it could exhaust
  // the stack.
  for (const size_t depth : {Layout::kMaxDepth, Layout::kMaxDepth + 1, size_t{100000}}) {
    std::string body;
    for (size_t i = 0; i < depth; ++i)
      body += "1x1,0,0{";
    body += "1x1,0,0,7";
    // Closing every list leaves depth as the only ground for refusal.
    body += std::string(depth, '}');
    const std::string result = parse(withSum(body));
    if (depth <= Layout::kMaxDepth)
      EXPECT_NE(result.find("#7"), std::string::npos) << depth;
    else
      EXPECT_EQ(result, "error.SyntaxError") << depth;
  }
}

TEST(LayoutTest, AFailedAllocationIsOutOfMemory) {
  Arena arena{{nullptr, [](void*, size_t, size_t) -> void* { return nullptr; },
               [](void*, void*, size_t, size_t) {}}};
  // The same text parses in the table above, so only the refused memory can make it fail here.
  auto r = Layout::parseWithChecksum(arena, "a452,80x24,0,0{80x24,0,0,1}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::OutOfMemory);
}

}  // namespace
}  // namespace nuvix::terminal::tmux
