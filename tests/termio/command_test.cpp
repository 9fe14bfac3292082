/*
 * Checks that a command text splits into the expected words, and that a shell command yields those
 * split words as arguments while a direct command keeps its given list.
 */
#include "termio/command.h"

#include <gtest/gtest.h>

namespace nuvix::termio {
namespace {

TEST(CommandWords, Table) {
  using V = std::vector<std::string>;
  // Backslashes are special only before a double quote: two become one and the quote still groups,
  // three give one backslash and a literal quote.
  const std::pair<std::string, V> cases[] = {
      {"bash -l", {"bash", "-l"}},
      {"  zsh \t -i\r\n", {"zsh", "-i"}},
      {"echo \"a b\" c", {"echo", "a b", "c"}},
      {"say \"\"", {"say", ""}},
      {"x'y z'", {"x'y", "z'"}},
      {R"(a\b)", {R"(a\b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\"b c)", {R"(a"b)", "c"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {std::string("ls -a\0rm -rf /", 14), {"ls", "-a"}},
      {"", {}},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(splitWords(text), want) << text;
}

TEST(CommandArguments, DirectAndShell) {
  EXPECT_EQ(*Command::makeDirect({"/bin/zsh", "-l"}).arguments(),
            (std::vector<std::string>{"/bin/zsh", "-l"}));
  EXPECT_EQ(*Command::makeShell("fish -l").arguments(), (std::vector<std::string>{"fish", "-l"}));
}

}  // namespace
}  // namespace nuvix::termio
