/*
 * Checks how the bytes of a graphics command body become a Command, and how a Response becomes the
 * bytes of an answer. The table tests hand whole bodies to parse(), which feeds a CommandParser
 * byte by byte, completes it and passes on the first error. Tests that need the raw key values,
 * the parser's state or a failure at one exact byte drive a CommandParser themselves. Allocation
 * is observed through a FailingAllocator, which counts live blocks and can refuse them.
 */
#include "terminal/kitty/graphics_command.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/failing_allocator.h"
#include "support/log_capture.h"

namespace nuvix::terminal::kitty {
namespace {

// Feeds `body` (the bytes after G) and completes; the first error wins.
Result<Command, CommandError> parse(std::string_view body, Allocator a = Allocator::heap()) {
  CommandParser p(a);
  for (char c : body) {
    // An error ends the feeding at once, so the bytes after it are not seen and complete() is not
    // called. The caller cannot tell whether feed() or complete() refused the body.
    if (auto r = p.feed(static_cast<uint8_t>(c)); !r) return Err(r.error());
  }
  return p.complete();
}

std::string payloadOf(const Command& c) {
  return {reinterpret_cast<const char*>(c.payload.data()), c.payload.size()};
}

// Action T carries a transmission and a display in one command, and i=5 has to reach both records.
// The payload arrives already decoded: aGVsbG8= is the five bytes of "hello".
TEST(KittyCommand, TransmitAndDisplayFillsBothRecords) {
  auto c = parse("a=T,f=100,i=5;aGVsbG8=");
  ASSERT_TRUE(c) << errorName(c.error());
  EXPECT_EQ(c->action, Command::Action::transmit_and_display);
  ASSERT_NE(c->transmission(), nullptr);
  ASSERT_NE(c->display(), nullptr);
  EXPECT_EQ(c->transmission()->image_id, 5u);
  EXPECT_EQ(c->transmission()->format, Transmission::Format::png);
  EXPECT_EQ(c->display()->image_id, 5u);
  EXPECT_EQ(payloadOf(*c), "hello");
}

TEST(KittyCommand, DefaultsWithoutControlData) {
  auto c = parse(";AAAA");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->action, Command::Action::transmit);
  ASSERT_NE(c->transmission(), nullptr);
  // Comparing with a value-initialized Transmission covers the fields that the following lines do
  // not name.
  EXPECT_EQ(*c->transmission(), Transmission{});
  EXPECT_EQ(c->transmission()->format, Transmission::Format::rgba);
  EXPECT_EQ(c->transmission()->medium, Transmission::Medium::direct);
  EXPECT_EQ(c->display(), nullptr);
  EXPECT_EQ(c->quiet, 0);
  // Four base64 characters carry three bytes, so the size is that of the decoded data.
  EXPECT_EQ(c->payload.size(), 3u);

  auto q = parse("a=q;");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->action, Command::Action::query);
  EXPECT_EQ(q->transmission()->image_id, 0u);
  EXPECT_TRUE(q->payload.empty());
  EXPECT_EQ(q->payload.capacity(), 0u);  // no payload, no allocation

  auto t = parse("i=1;");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->action, Command::Action::transmit);
  EXPECT_EQ(t->transmission()->image_id, 1u);
}

struct ErrorCase {
  std::string_view body;
  CommandError error;
};

// The errors may come from feed() or from complete(); the table only fixes which one the whole
// body yields. Range errors on a number are Overflow, text that is no number is InvalidCharacter,
// and a readable value that its key does not allow is InvalidFormat.
TEST(KittyCommand, Errors) {
  const ErrorCase cases[] = {
      {"", CommandError::InvalidFormat},                 // only G
      {"i=1,", CommandError::InvalidFormat},             // ends in a comma
      {"i=1,a", CommandError::InvalidFormat},            // ends in a key
      {"i=4294967296", CommandError::Overflow},          // one past u32
      {"i=", CommandError::InvalidCharacter},            // empty value at the end
      {"i=;", CommandError::InvalidCharacter},           // empty value before the payload
      {"i=1x", CommandError::InvalidCharacter},          //
      {"i=_1", CommandError::InvalidCharacter},          // leading underscore
      {"i=1_", CommandError::InvalidCharacter},          // trailing underscore
      {"i=-5", CommandError::Overflow},                  // a negative unsigned value
      {"i=+x", CommandError::InvalidCharacter},          //
      {"z=2147483648", CommandError::Overflow},          // signed range
      {"z=-2147483649", CommandError::Overflow},         //
      {"f=16", CommandError::InvalidFormat},             //
      {"f=8", CommandError::InvalidFormat},              //
      {"t=x", CommandError::InvalidFormat},              //
      {"o=g", CommandError::InvalidFormat},              //
      {"a=x", CommandError::InvalidFormat},              //
      {"a=1", CommandError::InvalidFormat},              // a number
      {"a=256", CommandError::InvalidFormat},            // not a byte
      {"q=3", CommandError::InvalidFormat},              //
      {"a=p,C=2", CommandError::InvalidFormat},          //
      {"a=p,U=2", CommandError::InvalidFormat},          //
      {"a=T,U=2", CommandError::InvalidFormat},          // the Display half of T
      {"a=d,d=b", CommandError::InvalidFormat},          //
      {"a=d,d=3", CommandError::InvalidFormat},          //
      {"a=d,d=300", CommandError::InvalidFormat},        //
      {"a=d,d=R,x=5,y=3", CommandError::InvalidFormat},  // first above last
      {"a=d,d=R,x=3", CommandError::InvalidFormat},      // last missing
      {"a=f,X=2", CommandError::InvalidFormat},          //
      {"a=a,s=4", CommandError::InvalidFormat},          //
      {"a=c,C=2", CommandError::InvalidFormat},          //
      {"i=1;!!!!", CommandError::InvalidData},           // bad base64
      {"q=3;!!!!", CommandError::InvalidFormat},         // control errors come before decoding
  };
  for (const auto& c : cases) {
    auto r = parse(c.body);
    // The assertion stops the test before error() is read from a result that holds a command.
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body << " gave " << errorName(r.error());
  }
}

// The value is the raw 32 bits kept for the key. Negative numbers appear in two's complement, so
// z=-5 is expected as 0xfffffffb.
struct ValueCase {
  std::string_view body;
  uint8_t key;
  uint32_t value;
};

TEST(KittyCommand, Values) {
  const ValueCase cases[] = {
      {"a=T", 'a', 84},  // a character is its byte code
      {"z=-5", 'z', static_cast<uint32_t>(-5)},
      {"z=x", 'z', 120},
      {"i=1_0", 'i', 10},
      {"i=1__0", 'i', 10},
      {"i=+7", 'i', 7},
      {"i=-0", 'i', 0},
      {"i=-", 'i', '-'},
      {"i=4294967295", 'i', 4294967295u},
      {"z=-2147483648", 'z', 0x80000000u},
      {"H=-1", 'H', 0xffffffffu},
      {"V=2147483647", 'V', 2147483647u},
      {"i=1,i=2", 'i', 2},        // last write wins
      {"i=00000000001", 'i', 1},  // eleven bytes fit
      {"i=1;a=T", 'a', 0},        // control data ends at ';'
  };
  for (const auto& c : cases) {
    CommandParser p(Allocator::heap());
    for (char ch : c.body)
      ASSERT_TRUE(p.feed(static_cast<uint8_t>(ch))) << c.body;
    // A body without a closing ',' or ';' leaves its last value pending, and complete() is what
    // stores it. In "i=1,i=2" the 1 is stored at the comma and the 2 only here. "i=1;a=T" is
    // already in its payload, so it is not completed.
    if (p.state() == CommandParser::State::reading_value) {
      auto r = p.complete();
      // Only the stored values matter here, so complete() may refuse the command for another
      // reason, but a value of this table must not overflow.
      ASSERT_TRUE(r || r.error() != CommandError::Overflow) << c.body;
    }
    // A key that was not given reads as 0, which the last case relies on.
    EXPECT_EQ(p.values().get(c.key), c.value) << c.body;
  }
}

TEST(KittyCommand, SkippedPairs) {
  // A two-byte key skips its pair and every later pair up to ';'.
  auto c = parse("ab=1,i=5;");
  ASSERT_TRUE(c);
  // The pair i=5 was skipped together with ab=1, so the id keeps its default.
  EXPECT_EQ(c->transmission()->image_id, 0u);
  // A value of twelve digits is skipped without an error, and so is what follows.
  auto d = parse("i=123456789012,I=3;");
  // 123456789012 does not fit 32 bits, yet there is no Overflow: its length rules it out before
  // its value counts. The eleven bytes of 00000000001 in the Values test are still read.
  ASSERT_TRUE(d) << errorName(d.error());
  EXPECT_EQ(d->transmission()->image_id, 0u);
  EXPECT_EQ(d->transmission()->image_number, 0u);
  // An over-long key is skipped up to its '=' even across ';'.
  CommandParser p(Allocator::heap());
  for (char ch : std::string_view("abcdefghijklm;x=1,i=2;QUFB"))
    ASSERT_TRUE(p.feed(static_cast<uint8_t>(ch)));
  // The first ';' was swallowed as part of the key, which ended at the '=' after x. The rest up to
  // the second ';' was skipped, so only QUFB is payload, and it decodes to AAA.
  EXPECT_EQ(p.state(), CommandParser::State::reading_payload);
  EXPECT_FALSE(p.values().has('i'));
  EXPECT_FALSE(p.values().has('x'));
  auto r = p.complete();
  ASSERT_TRUE(r);
  EXPECT_EQ(payloadOf(*r), "AAA");
}

TEST(KittyCommand, TransmissionKeys) {
  auto c = parse("a=t,s=10,v=20,S=30,O=40,i=1,I=2,p=3,f=24,t=f,o=z,m=1");
  ASSERT_TRUE(c);
  // The numeric keys get different values, so two keys stored in each other's field would show up
  // in the comparison.
  Transmission want;
  want.width = 10;
  want.height = 20;
  want.size = 30;
  want.offset = 40;
  want.image_id = 1;
  want.image_number = 2;
  want.placement_id = 3;
  want.format = Transmission::Format::rgb;
  want.medium = Transmission::Medium::file;
  want.compression = Transmission::Compression::zlib_deflate;
  want.more_chunks = false;  // m counts only for direct data
  EXPECT_EQ(*c->transmission(), want);

  const std::pair<std::string_view, bool> chunks[] = {
      {"t=s,m=1", false}, {"t=t,m=1", false}, {"t=d,m=1", true}, {"m=1", true}, {"m=0", false}};
  for (const auto& [body, more] : chunks) {
    auto t = parse(body);
    ASSERT_TRUE(t) << body;
    EXPECT_EQ(t->transmission()->more_chunks, more) << body;
  }
  const std::pair<std::string_view, Transmission::Medium> media[] = {
      {"t=d", Transmission::Medium::direct},
      {"t=f", Transmission::Medium::file},
      {"t=t", Transmission::Medium::temporary_file},
      {"t=s", Transmission::Medium::shared_memory}};
  for (const auto& [body, medium] : media)
    EXPECT_EQ(parse(body)->transmission()->medium, medium) << body;
  EXPECT_EQ(parse("f=32")->transmission()->format, Transmission::Format::rgba);
}

TEST(KittyCommand, DisplayKeys) {
  auto c = parse(
      "a=p,i=1,I=2,p=3,x=4,y=5,w=6,h=7,X=8,Y=9,c=10,r=11,P=12,Q=13,H=-14,V=15,z=-16,"
      "C=1,U=1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->action, Command::Action::display);
  EXPECT_EQ(c->transmission(), nullptr);
  // The fields are listed in the order i, I, p, x, y, w, h, X, Y, c, r, P, Q, H, V, z. The numbers
  // count from 1 to 16 in that order, so a swapped pair is visible. H and z are negative to show
  // that they keep their sign.
  const Display want{
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -14, 15, -16, Display::CursorMovement::none, true};
  EXPECT_EQ(*c->display(), want);
  EXPECT_EQ(parse("a=p,C=0")->display()->cursor_movement, Display::CursorMovement::after);
}

struct DeleteCase {
  std::string_view body;
  Delete want;
};

// The letter picks the selector and its case sets the flag after it: lower case gives false, upper
// case true. The numbers that follow are image id, image number, placement id, x, y, z and the two
// ends of a range. For r and R the keys x and y land in those two ends instead of in x and y, so
// x=2,y=4 is the range 2 to 4.
TEST(KittyCommand, DeleteSelectors) {
  using S = Delete::Selector;
  const DeleteCase cases[] = {
      {"a=d", {S::all, false}},
      {"a=d,d=a", {S::all, false}},
      {"a=d,d=A", {S::all, true}},
      {"a=d,d=i,i=3,p=4", {S::id, false, 3, 0, 4}},
      {"a=d,d=I,i=3", {S::id, true, 3, 0, 0}},
      {"a=d,d=n,I=7,p=2", {S::newest, false, 0, 7, 2}},
      {"a=d,d=C", {S::intersect_cursor, true}},
      {"a=d,d=f", {S::animation_frames, false}},
      {"a=d,d=p,x=3,y=4", {S::intersect_cell, false, 0, 0, 0, 3, 4}},
      {"a=d,d=Q,x=3,y=4,z=-2", {S::intersect_cell_z, true, 0, 0, 0, 3, 4, -2}},
      {"a=d,d=r,x=2,y=4", {S::range, false, 0, 0, 0, 0, 0, 0, 2, 4}},
      {"a=d,d=R,x=3,y=3", {S::range, true, 0, 0, 0, 0, 0, 0, 3, 3}},
      {"a=d,d=x,x=3", {S::column, false, 0, 0, 0, 3}},
      {"a=d,d=Y,y=9", {S::row, true, 0, 0, 0, 0, 9}},
      {"a=d,d=z,z=-1", {S::z, false, 0, 0, 0, 0, 0, -1}},
      {"a=d,d=p", {S::intersect_cell, false}},  // missing parameters read as 0
  };
  for (const auto& c : cases) {
    auto r = parse(c.body);
    ASSERT_TRUE(r) << c.body;
    // The action has to be right before the variant is read, because std::get throws when it holds
    // another record.
    ASSERT_EQ(r->action, Command::Action::delete_);
    EXPECT_EQ(std::get<Delete>(r->control), c.want) << c.body;
  }
}

// The same letter means different things in the three records, so each action is parsed with its
// own set of keys. In a=a, for example, s=3 is the first field and c=3 the fourth.
TEST(KittyCommand, AnimationRecordsAndQuiet) {
  auto f = parse("a=f,x=1,y=2,c=3,r=4,z=-5,X=1,Y=6");
  ASSERT_TRUE(f);
  EXPECT_EQ(std::get<AnimationFrame>(f->control), (AnimationFrame{1, 2, 3, 4, -5, 1, 6}));
  auto a = parse("a=a,s=3,r=1,z=2,c=3,v=4");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<AnimationControl>(a->control), (AnimationControl{3, 1, 2, 3, 4}));
  auto c = parse("a=c,c=1,r=2,x=3,y=4,w=5,h=6,X=7,Y=8,C=1");
  ASSERT_TRUE(c);
  EXPECT_EQ(std::get<AnimationCompose>(c->control), (AnimationCompose{1, 2, 3, 4, 5, 6, 7, 8, 1}));
  EXPECT_EQ(parse("q=2")->quiet, 2);
  EXPECT_EQ(parse("q=1")->quiet, 1);
}

TEST(KittyCommand, Base64WarningAndPayloadOwnership) {
  // The capture has to exist before the parse that logs the warning.
  testing::LogCapture logs;
  auto r = parse("i=1;not base64!");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::InvalidData);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): failed to decode base64 payload data: error.Base64Invalid"));

  testing::FailingAllocator alloc;
  {
    // The command lives in this inner block so that its destructor has run when the last check
    // expects no live block.
    auto c = parse("i=1;SGVsbG8sIHdvcmxk", alloc.allocator());
    ASSERT_TRUE(c);
    EXPECT_EQ(payloadOf(*c), "Hello, world");
    EXPECT_EQ(alloc.live(), 1u);  // the payload, now the command's
  }
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(KittyCommand, PayloadFailures) {
  testing::FailingAllocator none(0);
  CommandParser p(none.allocator());
  // With a budget of zero the control data and the ';' still pass, so they take nothing from the
  // allocator. The first payload byte does.
  for (char ch : std::string_view("i=1;"))
    ASSERT_TRUE(p.feed(static_cast<uint8_t>(ch)));
  auto r = p.feed('A');
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::OutOfMemory);

  // The raw payload is capped.
  CommandParser small(Allocator::heap(), 8);
  for (char ch : std::string_view(";AAAAAAAA"))
    ASSERT_TRUE(small.feed(static_cast<uint8_t>(ch)));
  // The cap counts base64 characters as they arrive. Eight of them, six decoded bytes, are
  // accepted and the ninth is refused by feed(), before any decoding.
  auto over = small.feed('A');
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), CommandError::PayloadTooLarge);
  // The default cap is the base64 length of the largest image.
  EXPECT_EQ(kMaxPayloadBytes, 559'240'536u);
}

struct EncodeCase {
  Response response;
  std::string_view want;
};

// A Response lists its message, image id, image number and placement id. An id of 0 is left out
// together with its key and comma, so {"OK", 0, 0, 5} starts directly with p=5.
TEST(KittyResponse, Encoding) {
  const EncodeCase cases[] = {
      {{"ENOENT: image not found", 0, 9, 0}, "\x1b_GI=9;ENOENT: image not found\x1b\\"},
      {{"OK", 31, 0, 7}, "\x1b_Gi=31,p=7;OK\x1b\\"},
      {{"OK", 1, 0, 0}, "\x1b_Gi=1;OK\x1b\\"},
      {{"OK", 4294967295u, 2, 3}, "\x1b_Gi=4294967295,I=2,p=3;OK\x1b\\"},
      {{"OK", 0, 0, 5}, "\x1b_Gp=5;OK\x1b\\"},
      {{"EINVAL: unsupported medium", 10, 100, 0},
       "\x1b_Gi=10,I=100;EINVAL: unsupported medium\x1b\\"},
  };
  for (const auto& c : cases) {
    uint8_t buf[1024];
    auto n = c.response.encode(buf);
    ASSERT_TRUE(n);
    // The encoder reports the length it wrote, and the view is bounded by it instead of by a
    // terminating zero.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buf), *n), c.want);
  }
  // The full answer takes 16 bytes: 3 to open, 4 for i=31, 4 for ,p=7, 3 for ;OK and 2 to close.
  // Eight bytes cannot hold it, which must be an error and not a cut answer.
  uint8_t tiny[8];
  auto n = Response{"OK", 31, 0, 7}.encode(tiny);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), Response::EncodeError::NoSpaceLeft);
}

}  // namespace
}  // namespace nuvix::terminal::kitty
