/*
 * Pins how a command line is reduced to at most one action, and that action names and their parser
 * agree. The table feeds whole argument lists to scanAction and compares either the optional
 * action or the error. The second test walks the enum by number through actionName and
 * parseAction.
 */
#include "global/action.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix::global {
namespace {

struct Case {
  std::vector<const char*> args;
  // Empty here and in error means a successful scan that found no action, as for an empty argument
  // list.
  std::optional<Action> action;
  std::optional<ScanError> error;
};

TEST(ActionScan, Table) {
  const Case cases[] = {
      {{"velmoterm", "--help", "-e", "+version"}, std::nullopt, std::nullopt},
      {{"velmoterm", "+list-fonts", "--help"}, Action::list_fonts, std::nullopt},
      {{"velmoterm", "+list-fonts", "+help"}, std::nullopt, ScanError::MultipleActions},
      {{"velmoterm", "+list-fonts", "-e", "--version"}, Action::version, std::nullopt},
      {{"velmoterm", "--version", "+nonsense"}, Action::version, std::nullopt},
      {{"velmoterm", "+"}, std::nullopt, ScanError::InvalidAction},
      {{"+crash-report"}, Action::crash_report, std::nullopt},
      {{"velmoterm", "--help"}, Action::help, std::nullopt},
      {{"velmoterm", "-h", "", "--font-size=7"}, Action::help, std::nullopt},
      {{"velmoterm", "--font-size=7", "--theme=x"}, std::nullopt, std::nullopt},
      {{"velmoterm", "+List-fonts"}, std::nullopt, ScanError::InvalidAction},
      {{"velmoterm", "+boo", "", "--help", "-h"}, Action::boo, std::nullopt},
      {{"velmoterm", "+new-window"}, Action::new_window, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args)
      shown += std::string(a) + " ";
    auto r = scanAction(c.args);
    // The ASSERT in either branch stops the test before a result is read in the wrong state.
    if (c.error) {
      ASSERT_FALSE(r.ok()) << shown;
      EXPECT_EQ(r.error(), *c.error) << shown;
    } else {
      ASSERT_TRUE(r.ok()) << shown;
      EXPECT_EQ(*r, c.action) << shown;
    }
  }
}

TEST(ActionNames, EveryActionParsesBackFromItsName) {
  // The loop covers 0 through new_window, so an action numbered above it needs a new bound.
  for (uint8_t i = 0; i <= static_cast<uint8_t>(Action::new_window); ++i) {
    const auto a = static_cast<Action>(i);
    EXPECT_EQ(parseAction(actionName(a)), a) << actionName(a);
  }
  EXPECT_EQ(actionName(Action::validate_config), "validate-config");
  EXPECT_EQ(parseAction(""), std::nullopt);
}

}  // namespace
}  // namespace nuvix::global
