/*
 * Checks that the command builder joins words with single blanks, and that its view and its
 * terminated string hold the same text. Each case appends its words to a fresh builder.
 */
#include "os/shell.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace nuvix::os {
namespace {

struct AppendCase {
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << "\"" << c.expected << "\"";
}

class ShellAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(ShellAppend, JoinsWordsWithOneBlank) {
  shell::ShellCommandBuilder builder;
  for (const auto& arg : GetParam().args)
    ASSERT_TRUE(builder.appendArg(arg));
  EXPECT_EQ(builder.text(), GetParam().expected);
  EXPECT_EQ(std::string(builder.textZ()), GetParam().expected);
}

// Empty words add neither text nor a blank, wherever they stand: "a", "" and "b c" give "a b c"
// with one blank between a and b.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellAppend,
    ::testing::Values(AppendCase{{}, ""}, AppendCase{{""}, ""}, AppendCase{{"", "x"}, "x"},
                      AppendCase{{"a", "", "b c"}, "a b c"},
                      // Words are not quoted: the line is for a shell to split.
                      AppendCase{{"/bin/sh", "-c", "exec $SHELL; echo 'x'"},
                                 "/bin/sh -c exec $SHELL; echo 'x'"}));

}  // namespace
}  // namespace nuvix::os
