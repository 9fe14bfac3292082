/*
 * Checks the envelope reader against small hand-written texts. A table pairs each text with either
 * the summary that scan should return or the error it should fail with, and one parameterised test
 * runs them all. Separate tests cover the line limit, deep nesting and the mapping between item
 * type names and enum values, where the input has to be built or the result has another shape.
 */
#include "crash/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvix::crash::envelope {
namespace {

struct Case {
  const char* name;
  std::string text;
  bool ok;
  bool has_event;
  uint32_t items;
  // Compared just for failing cases, as has_event and items are just for passing ones; the other
  // kind of row fills them with placeholders.
  Error error;
};

class EnvelopeScan : public ::testing::TestWithParam<Case> {};

TEST_P(EnvelopeScan, ReadsStructure) {
  const Case& c = GetParam();
  auto r = scan(c.text);
  // This must be an ASSERT: the branches below read the value or the error according to c.ok, so a
  // mismatch has to stop the test here.
  ASSERT_EQ(r.ok(), c.ok) << c.name;
  if (c.ok) {
    EXPECT_EQ(r->has_event, c.has_event);
    EXPECT_EQ(r->items, c.items);
  } else {
    EXPECT_EQ(r.error(), c.error) << errorName(r.error());
  }
}

// Holds no line feed, so it can serve both as a payload with a stated length and as one that runs
// to the end of its line.
const std::string kEvent = R"({"event_id":"x","tags":{"a":[1,2,{"b":null}]}})";
const std::string kHeader = R"({"event_id":"abc"})";

// Lengths count payload bytes, line feeds included: "a\nb" is 3. A payload must also end at a line
// feed or at the end of the text, so length 1 on "{}" fails because "}" follows the first byte.
// The largest 64-bit length checks that adding it to an offset can't wrap round and pass the
// bounds check.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeScan,
    ::testing::Values(
        Case{"session only",
             kHeader + "\n{\"type\":\"session\"}\n{\"sid\":1}\n",
             true,
             false,
             1,
             {}},
        Case{"event and attachment",
             kHeader + "\n{\"type\":\"event\",\"length\":" + std::to_string(kEvent.size()) + "}\n" +
                 kEvent + "\n{\"type\":\"attachment\",\"length\":3}\na\nb\n",
             true,
             true,
             2,
             {}},
        Case{"length payload holding a line feed, no final line feed",
             kHeader + "\n{\"type\":\"attachment\",\"length\":3}\na\nb",
             true,
             false,
             1,
             {}},
        Case{"event without a length is the rest of the line",
             kHeader + "\n{\"length\":null,\"type\":\"event\"}\n" + kEvent + "\n",
             true,
             true,
             1,
             {}},
        Case{"header only", kHeader + "\n", true, false, 0, {}},
        Case{"unknown type counts as an item",
             kHeader + "\n{\"type\":\"mystery\"}\n{}\n",
             true,
             false,
             1,
             {}},
        Case{"type with a space is not event",
             kHeader + "\n{\"type\":\"event \"}\n{}\n",
             true,
             false,
             1,
             {}},
        Case{"header not an object", "[1]\n{\"type\":\"event\"}\n{}\n", false, false, 0,
             Error::EnvelopeMalformedHeaders},
        Case{"header with trailing text", kHeader + "x\n", false, false, 0,
             Error::EnvelopeMalformedHeaders},
        Case{"empty text", "", false, false, 0, Error::EnvelopeMalformedHeaders},
        Case{"item header not an object", kHeader + "\n\"event\"\n{}\n", false, false, 0,
             Error::EnvelopeItemMalformedHeaders},
        Case{"item header unterminated", kHeader + "\n{\"type\":\"event\"\n{}\n", false, false, 0,
             Error::EnvelopeItemMalformedHeaders},
        Case{"item without type", kHeader + "\n{\"length\":2}\n{}\n", false, false, 0,
             Error::EnvelopeItemTypeMissing},
        Case{"type not a string", kHeader + "\n{\"type\":1}\n{}\n", false, false, 0,
             Error::EnvelopeItemTypeMissing},
        Case{"negative length", kHeader + "\n{\"type\":\"event\",\"length\":-1}\n{}\n", false,
             false, 0, Error::EnvelopeItemLengthMalformed},
        Case{"fractional length", kHeader + "\n{\"type\":\"event\",\"length\":1.5}\n{}\n", false,
             false, 0, Error::EnvelopeItemLengthMalformed},
        Case{"string length", kHeader + "\n{\"type\":\"event\",\"length\":\"2\"}\n{}\n", false,
             false, 0, Error::EnvelopeItemLengthMalformed},
        Case{"payload shorter than its length",
             kHeader + "\n{\"type\":\"event\",\"length\":10}\n{}\n", false, false, 0,
             Error::EnvelopeItemPayloadTooShort},
        Case{"payload not followed by a line feed",
             kHeader + "\n{\"type\":\"event\",\"length\":1}\n{}\n", false, false, 0,
             Error::EnvelopeItemPayloadTooShort},
        Case{"huge length", kHeader + "\n{\"type\":\"event\",\"length\":18446744073709551615}\n{}",
             false, false, 0, Error::EnvelopeItemPayloadTooShort}),
    [](const auto& param_info) {
      std::string n = param_info.param.name;
      // GoogleTest accepts just letters, digits and underscores in these names, so "header only"
      // becomes "header_only". Two case names must not become equal after this, since test names
      // have to be unique.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(EnvelopeScan, LineBeyondTheLimitFails) {
  std::string text = kHeader + "\n{\"type\":\"event\"}\n";
  // The item header gives no length, so the payload is the rest of the line, here one byte over
  // the limit. With the last byte removed it passes although it isn't JSON: scan checks the
  // structure, not the payload's content.
  text += std::string(kMaxLine + 1, 'x');
  auto r = scan(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::EnvelopeItemPayloadTooShort);
  text.pop_back();  // exactly the limit is fine
  EXPECT_TRUE(scan(text).ok());
}

TEST(EnvelopeScan, DeepNestingIsMalformedNotACrash) {
  // One bracket of the 100000 is closed, so the header is malformed at whatever depth the reader
  // stops. The point is that scan returns an error and doesn't exhaust the stack.
  std::string header = "{\"a\":" + std::string(100000, '[') + "]}";
  auto r = scan(header + "\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::EnvelopeMalformedHeaders);
}

TEST(EnvelopeItemType, NamesRoundTrip) {
  EXPECT_EQ(itemType("event"), ItemType::event);
  EXPECT_EQ(itemType("check_in"), ItemType::check_in);
  // Matching is case-sensitive, and a name that isn't known maps to unknown instead of failing.
  EXPECT_EQ(itemType("Event"), ItemType::unknown);
  EXPECT_EQ(enumName(ItemType::replay_recording), "replay_recording");
}

}  // namespace
}  // namespace nuvix::crash::envelope
