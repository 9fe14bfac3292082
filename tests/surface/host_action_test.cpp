/*
 * Checks how `HostAction` values turn into the C struct `nuvix_action_s` that a host receives.
 * Each test builds an action with a factory, converts it with `cval()` and reads the union member
 * that belongs to its tag. Together they fix the conventions C needs where C++ has optionals: -1
 * for an absent number, and zeroed bytes where there is no payload.
 */
#include "surface/host_action.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nuvix::surface {
namespace {

using Tag = HostAction::Tag;

// Zero is a real value and must stay distinct from absent: a selected index of 0 arrives as 0,
// while nullopt arrives as -1.
TEST(HostAction, CountsWithoutAValueArriveAsMinusOne) {
  EXPECT_EQ(HostAction::searchTotal(std::nullopt).cval().action.search_total.total, -1);
  EXPECT_EQ(HostAction::searchTotal(12).cval().action.search_total.total, 12);
  EXPECT_EQ(HostAction::searchSelected(std::nullopt).cval().action.search_selected.selected, -1);
  EXPECT_EQ(HostAction::searchSelected(0).cval().action.search_selected.selected, 0);
}

// 150 is clamped to 100 and 42 passes unchanged. A missing percentage becomes -1 without
// disturbing the state sent beside it.
TEST(HostAction, ProgressIsCappedAtOneHundredOrMinusOne) {
  EXPECT_EQ(HostAction::progressReport(1, 150).cval().action.progress_report.progress, 100);
  EXPECT_EQ(HostAction::progressReport(1, 42).cval().action.progress_report.progress, 42);
  const nuvix_action_s none = HostAction::progressReport(3, std::nullopt).cval();
  EXPECT_EQ(none.action.progress_report.progress, -1);
  EXPECT_EQ(none.action.progress_report.state, 3u);
}

// The missing exit code must not read as 0, which by convention means success; the duration is
// passed on regardless.
TEST(HostAction, CommandFinishedWithoutExitCode) {
  const nuvix_action_s a = HostAction::commandFinished(std::nullopt, 5'000).cval();
  EXPECT_EQ(a.tag, uint32_t{NUVIX_ACTION_COMMAND_FINISHED});
  EXPECT_EQ(a.action.command_finished.exit_code, -1);
  EXPECT_EQ(a.action.command_finished.duration, 5'000u);
  EXPECT_EQ(HostAction::commandFinished(3, 1).cval().action.command_finished.exit_code, 3);
}

// Start and end share one payload, told apart by `active`. The end carries no trigger, so its
// fields must be zero rather than leftovers.
TEST(HostAction, KeySequenceEndHasAZeroTrigger) {
  const nuvix_action_s end = HostAction::keySequenceEnd().cval();
  EXPECT_FALSE(end.action.key_sequence.active);
  EXPECT_EQ(end.action.key_sequence.trigger.tag, 0u);
  EXPECT_EQ(end.action.key_sequence.trigger.key, 0u);
  EXPECT_EQ(end.action.key_sequence.trigger.mods, 0u);

  input::Binding::Trigger t = input::Binding::Trigger::unicode('a', 2);
  // Overwrites the key after construction to set all the upper bits. Keeping the low 21 bits,
  // 0xFFE00061 & 0x1FFFFF, leaves 0x61, the letter 'a'.
  t.key = 0xFFE00061;  // bits above 21 are not a code point's
  const nuvix_action_s start = HostAction::keySequenceStart(t).cval();
  EXPECT_TRUE(start.action.key_sequence.active);
  EXPECT_EQ(start.action.key_sequence.trigger.tag, uint32_t{NUVIX_TRIGGER_UNICODE});
  EXPECT_EQ(start.action.key_sequence.trigger.key, 0x61u);
  EXPECT_EQ(start.action.key_sequence.trigger.mods, 2u);
}

// Compares the whole struct bytewise, so padding and the unused part of the union must be zero
// too, not only the named fields.
TEST(HostAction, CasesWithoutPayloadAreAllZero) {
  nuvix_action_s zero;
  std::memset(&zero, 0, sizeof zero);
  for (Tag t : {Tag::quit, Tag::new_window, Tag::ring_bell, Tag::render, Tag::end_search}) {
    nuvix_action_s a = HostAction::of(t).cval();
    EXPECT_EQ(a.tag, static_cast<uint32_t>(t));
    // The tag was checked just above; clearing it lets the remaining bytes be compared with an
    // all-zero struct.
    a.tag = 0;
    EXPECT_EQ(std::memcmp(&a, &zero, sizeof a), 0) << static_cast<uint32_t>(t);
  }
}

TEST(HostAction, PayloadsInTheirCLayout) {
  const nuvix_action_s limit = HostAction::sizeLimit(90, 72, 0, 0).cval();
  EXPECT_EQ(limit.tag, uint32_t{NUVIX_ACTION_SIZE_LIMIT});
  EXPECT_EQ(limit.action.size_limit.min_width, 90u);
  EXPECT_EQ(limit.action.size_limit.min_height, 72u);

  // A negative kind has to survive the conversion, so the field must stay signed. Distinct
  // components 1, 2, 3 would reveal a swap that moved the last one.
  const nuvix_action_s color = HostAction::colorChange(-2, 1, 2, 3).cval();
  EXPECT_EQ(color.action.color_change.kind, -2);
  EXPECT_EQ(color.action.color_change.b, 3);

  // The name travels in a nested union under `activate`, with an explicit length: 3 for "vim".
  // Deactivating all tables takes no name, so only its tag is checked.
  const nuvix_action_s table = HostAction::keyTable(HostAction::KeyTable::activate, "vim").cval();
  EXPECT_EQ(table.action.key_table.tag, uint32_t{NUVIX_KEY_TABLE_ACTIVATE});
  EXPECT_EQ(table.action.key_table.value.activate.len, 3u);
  EXPECT_EQ(HostAction::keyTable(HostAction::KeyTable::deactivate_all).cval().action.key_table.tag,
            uint32_t{NUVIX_KEY_TABLE_DEACTIVATE_ALL});

  const nuvix_action_s split = HostAction::resizeSplit(10, 3).cval();
  EXPECT_EQ(split.action.resize_split.amount, 10);
  EXPECT_EQ(split.action.resize_split.direction, 3u);

  const nuvix_action_s url = HostAction::openUrl(1, "https://x").cval();
  EXPECT_EQ(url.action.open_url.kind, 1u);
  EXPECT_EQ(url.action.open_url.len, 9u);

  // Tab targets may be negative, and -3 must come out unchanged.
  EXPECT_EQ(HostAction::withValue(Tag::goto_tab, -3).cval().action.goto_tab, -3);
  EXPECT_TRUE(HostAction::reloadConfig(true).cval().action.reload_config.soft);
}

}  // namespace
}  // namespace nuvix::surface
