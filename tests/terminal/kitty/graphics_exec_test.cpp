/*
 * Runs whole graphics commands against a small terminal and checks the answer sent, the warnings
 * logged, and what became of images, placements and cursor. The fixture's run() takes a command
 * the full way: body text with a base64 payload, parser, executeKittyGraphics, encoded answer.
 * State stays in the active screen's image store between calls, which is how the tests build up
 * chunked transmissions, implicit ids and eviction. Tables that need a clean start call
 * makeTerminal() for each case.
 */
#include "terminal/kitty/graphics_exec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kitty_image_support.h"
#include "support/log_capture.h"
#include "terminal/terminal_fixture.h"
#include "terminal/terminal_kitty.h"

namespace nuvix::terminal {
namespace {

using kitty::ImageStorage;
using kitty::MediaPolicy;
using LogCapture = nuvix::testing::LogCapture;

using kitty::test::base64;

// The tests using this look at the number of bytes and not at their values, so one filler value is
// enough.
std::vector<uint8_t> pixels(size_t n) {
  return std::vector<uint8_t>(n, 0x7F);
}

// The encoded answer with ids and message `inner`.
std::string answer(std::string_view inner) {
  return "\x1b_G" + std::string(inner) + "\x1b\\";
}

// Failed commands log their error text behind this prefix, which lets a test pick those lines out
// of other log output.
constexpr std::string_view kWarnPrefix = "warning(kitty_gfx): erroneous kitty graphics response: ";

// A 20 x 10 terminal of 10 x 20 pixel cells.
class KittyExecTest : public testing::TerminalFixture {
 protected:
  void SetUp() override { makeTerminal(); }
  // Calling this again inside a test replaces the terminal and with it the image store, the
  // implicit id counter and the cursor. References and pins taken before are then stale.
  void makeTerminal(size_t scrollback = 0) {
    make(20, 10, scrollback);
    t_.setPixelSize(200, 200);
  }

  // Parses the body `control` (with `payload` as base64 after ';') and executes it; the
  // encoded answer, if one is sent.
  std::optional<std::string> run(std::string_view control, std::span<const uint8_t> payload = {},
                                 MediaPolicy policy = MediaPolicy::direct_only) {
    std::string body(control);
    // Without a payload no ';' is added, so the body ends inside its last value and complete() has
    // to store that value.
    if (!payload.empty()) body += ";" + base64(payload);
    kitty::CommandParser parser(Allocator::heap());
    for (char c : body) {
      auto fed = parser.feed(static_cast<uint8_t>(c));
      EXPECT_TRUE(fed) << body;
      // An empty result also means that no answer was sent. The EXPECT before each early return
      // keeps a parse failure from passing as the silence a test expects.
      if (!fed) return std::nullopt;
    }
    auto command = parser.complete();
    EXPECT_TRUE(command) << body;
    if (!command) return std::nullopt;
    // The default policy admits direct data only. A test that reads a file has to pass
    // local_files.
    auto response = executeKittyGraphics(Allocator::heap(), t_, *command, policy);
    if (!response) return std::nullopt;
    std::array<uint8_t, 1024> buf{};
    auto n = response->encode(buf);
    EXPECT_TRUE(n);
    return std::string(reinterpret_cast<const char*>(buf.data()), n ? *n : 0);
  }
  std::optional<std::string> run(std::string_view control, std::string_view text,
                                 MediaPolicy policy = MediaPolicy::direct_only) {
    // Used for paths: the file name travels as a base64 payload just as pixel data does.
    return run(control, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, policy);
  }
  // Transmits a 1 x 1 rgba image (4 bytes) with the given keys.
  std::optional<std::string> transmit1x1(std::string_view keys) {
    std::string control = "a=t,s=1,v=1";
    // The comma is added only when keys follow, because a body that ends in a comma is a format
    // error.
    if (!keys.empty()) control += "," + std::string(keys);
    return run(control, pixels(4));
  }

  // Looks up the active screen on each call, so after switchScreen() it returns the other screen's
  // store.
  ImageStorage& store() { return t_.screen().kitty_images; }
  // Zero-based and column first, while setCursorPos() takes the row first and counts from 1.
  page::Coordinate cursor() const { return {t_.screen().cursor().x, t_.screen().cursor().y}; }
  std::optional<page::Point> activePoint(const page::PageList::Pin& p) const {
    return t_.screen().pages().pointFromPin(page::Tag::active, p);
  }
};

// An error is logged even when no answer can be sent. A command with both an id and a number, or a
// query without an id, gives no answer but one warning.
TEST_F(KittyExecTest, Answers) {
  struct Case {
    const char* name;
    std::string control;
    size_t payload_bytes;
    std::optional<std::string> want;
    const char* logged = nullptr;  // the error text logged, if any
  };
  // Payload sizes follow the pixel format: 4 bytes a pixel for rgba, 3 for f=24. So s=2,v=2 would
  // need 16 bytes and its 4 are invalid, while 10,000 x 1 pixels of rgb are exactly the 30,000
  // given.
  const Case cases[] = {
      {"transmit with an id", "a=t,i=1,s=1,v=1", 4, answer("i=1;OK")},
      {"q=1 silences OK", "a=t,i=1,s=1,v=1,q=1", 4, std::nullopt},
      {"no id: stored silently", "a=t,s=1,v=1", 4, std::nullopt},
      {"a number gets the next implicit id", "a=t,I=7,s=1,v=1", 4, answer("i=2147483647,I=7;OK")},
      {"id and number", "a=t,i=1,I=7,s=1,v=1", 4, std::nullopt,
       "EINVAL: image ID and number are mutually exclusive"},
      {"wrong length", "a=t,i=1,s=2,v=2", 4, answer("i=1;EINVAL: invalid data"),
       "EINVAL: invalid data"},
      {"no dimensions", "a=t,i=1,f=24", 3, answer("i=1;EINVAL: dimensions required"),
       "EINVAL: dimensions required"},
      {"10,000 pixels wide", "a=t,i=1,s=10000,v=1,f=24", 30000, answer("i=1;OK")},
      {"10,001 pixels wide", "a=t,i=1,s=10001,v=1,f=24", 30003,
       answer("i=1;EINVAL: dimensions too large"), "EINVAL: dimensions too large"},
      {"a file from the remote side", "a=t,i=1,p=2,t=f", 0,
       answer("i=1,p=2;EINVAL: unsupported medium"), "EINVAL: unsupported medium"},
      {"query", "a=q,i=1,s=1,v=1", 4, answer("i=1;OK")},
      {"query without an id", "a=q,s=1,v=1", 4, std::nullopt, "EINVAL: image ID required"},
      {"display of a missing image", "a=p,i=99", 0, answer("i=99;ENOENT: image not found"),
       "ENOENT: image not found"},
      {"display without ids", "a=p", 0, std::nullopt, "EINVAL: image ID or number required"},
      {"delete", "a=d,d=A", 0, std::nullopt},
      {"animation", "a=f,i=1", 0, std::nullopt, "ERROR: unimplemented action"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh store: the numbered image expects the first implicit id, and image 1
    // of an earlier case must not be there.
    makeTerminal();
    LogCapture logs;
    std::optional<std::string> got;
    // For t=f the payload is a path and not pixels. The policy refuses the medium, so the file
    // need not exist.
    if (c.control.find("t=f") != std::string::npos)
      got = run(c.control, "/etc/hostname");
    else
      got = run(c.control, pixels(c.payload_bytes));
    EXPECT_EQ(got, c.want);
    std::vector<std::string> want_logs;
    if (c.logged) want_logs.push_back(std::string(kWarnPrefix) + c.logged);
    std::vector<std::string> warnings;
    // Only lines with the prefix count. Comparing the whole list also catches an error that is
    // logged twice or not expected at all.
    for (const std::string& line : logs.stderrLines())
      if (line.rfind(kWarnPrefix, 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, want_logs);
  }
}

TEST_F(KittyExecTest, QueryStoresNothing) {
  // The query is answered like a transmission, but the store keeps no image, takes no implicit id
  // and is not marked dirty.
  EXPECT_EQ(run("a=q,i=1,s=1,v=1", pixels(4)), answer("i=1;OK"));
  EXPECT_TRUE(store().images.empty());
  EXPECT_EQ(store().next_image_id, ImageStorage::kFirstImplicitId);
  EXPECT_FALSE(store().dirty);
  // A query only checks that the data can be had: the bad length is not noticed.
  EXPECT_EQ(run("a=q,i=1,s=5,v=5", pixels(4)), answer("i=1;OK"));
}

TEST_F(KittyExecTest, QueryOfATemporaryFileNamedWrongly) {
  char path[] = "/tmp/kitty-exec-XXXXXX.png";
  // mkstemps replaces the six X and keeps the suffix, whose length of 4 covers ".png". The file
  // really exists, so the refusal is about its name.
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  // local_files admits the medium, otherwise the answer would be the policy's "unsupported
  // medium".
  EXPECT_EQ(run("a=q,i=1,t=t", path, MediaPolicy::local_files),
            answer("i=1;EINVAL: temporary file not named correctly"));
  EXPECT_EQ(access(path, F_OK), 0);  // not deleted
  unlink(path);
}

TEST_F(KittyExecTest, QuietLevels) {
  struct Case {
    std::string control;
    bool sent;
  };
  // Image 1 has to exist, so that a=p,i=1 gives OK and a=p,i=99 gives an error. Level 1 silences
  // OK only, level 2 silences errors as well.
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  const Case cases[] = {
      {"a=p,i=1", true},         {"a=p,i=1,q=1", false},         {"a=p,i=1,q=2", false},
      {"a=p,i=99", true},        {"a=p,i=99,q=1", true},         {"a=p,i=99,q=2", false},
      {"a=q,i=1,s=1,v=1", true}, {"a=q,i=1,s=1,v=1,q=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Queries need pixel data, displays are sent without a payload.
    const auto got = c.control.rfind("a=q", 0) == 0 ? run(c.control, pixels(4)) : run(c.control);
    EXPECT_EQ(got.has_value(), c.sent);
  }
}

TEST_F(KittyExecTest, DisabledStorageDoesNothing) {
  // A limit of 0 switches graphics off. Commands that would otherwise be answered with OK or an
  // error then give neither an answer nor a log line.
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 0));
  LogCapture logs;
  EXPECT_EQ(transmit1x1("i=1"), std::nullopt);
  EXPECT_EQ(run("a=p,i=99"), std::nullopt);
  EXPECT_EQ(run("a=q,i=1,s=9,v=9", pixels(4)), std::nullopt);
  EXPECT_TRUE(store().images.empty());
  EXPECT_TRUE(logs.stderrLines().empty());
}

TEST_F(KittyExecTest, ImplicitIdsCountUpAndNeverBecomeZero) {
  ASSERT_EQ(transmit1x1(""), std::nullopt);
  ASSERT_EQ(transmit1x1(""), std::nullopt);
  ASSERT_EQ(store().images.size(), 2u);
  EXPECT_TRUE(store().images.at(2147483647).implicit_id);
  EXPECT_TRUE(store().images.at(2147483648u).implicit_id);

  // Puts the counter on the last 32-bit value. The next image takes 0xFFFFFFFF, the one after it
  // skips 0 and takes 1, and the counter then stands at 2.
  store().next_image_id = 0xFFFFFFFF;
  ASSERT_EQ(transmit1x1(""), std::nullopt);
  // The number makes this command answerable, so the id it was given can be read from the answer.
  ASSERT_EQ(transmit1x1("I=3"), answer("i=1,I=3;OK"));
  EXPECT_TRUE(store().images.count(0xFFFFFFFF));
  EXPECT_FALSE(store().images.at(1).implicit_id);
  EXPECT_FALSE(store().images.count(0));
  EXPECT_EQ(store().next_image_id, 2u);
}

TEST_F(KittyExecTest, ChunkedTransmission) {
  // 2 x 1 rgba pixels are 8 bytes, which arrive as 4, 2 and 2. Nothing is answered until the chunk
  // without m=1 completes the image.
  EXPECT_EQ(run("a=t,i=3,s=2,v=1,m=1", pixels(4)), std::nullopt);
  ASSERT_TRUE(store().loading);
  // Queries and displays in between leave it alone.
  EXPECT_EQ(run("a=p,i=99"), answer("i=99;ENOENT: image not found"));
  EXPECT_EQ(run("m=1", pixels(2)), std::nullopt);
  ASSERT_TRUE(store().loading);
  // The last chunk's other keys are not read: this completes image 3.
  EXPECT_EQ(run("a=t,i=9,m=0", pixels(2)), answer("i=3;OK"));
  EXPECT_FALSE(store().loading);
  ASSERT_TRUE(store().images.count(3));
  EXPECT_EQ(store().images.at(3).data.size(), 8u);
  // The i=9 of the last chunk created no image of its own.
  EXPECT_FALSE(store().images.count(9));
}

TEST_F(KittyExecTest, ChunkedQuietLevel) {
  // q=2 on the first chunk silences the last one, which has no q.
  EXPECT_EQ(run("a=t,i=3,s=1,v=1,m=1,q=2", pixels(2)), std::nullopt);
  EXPECT_EQ(run("m=0", pixels(2)), std::nullopt);
  EXPECT_TRUE(store().images.count(3));
  // A later chunk may set its own level.
  EXPECT_EQ(run("a=t,i=4,s=1,v=1,m=1,q=1", pixels(2)), std::nullopt);
  EXPECT_EQ(run("m=0,q=1", pixels(2)), std::nullopt);
  EXPECT_TRUE(store().images.count(4));
  // The level set last holds for the last chunk: 1 lets its error through (one byte too
  // many), where the first chunk's 2 would have silenced it.
  EXPECT_EQ(run("a=t,i=5,s=1,v=1,m=1,q=2", pixels(2)), std::nullopt);
  EXPECT_EQ(run("m=1,q=1", pixels(1)), std::nullopt);
  // The three chunks add up to 2 + 1 + 2 = 5 bytes where one pixel takes 4.
  EXPECT_EQ(run("m=0,i=5", pixels(2)), answer("i=5;EINVAL: invalid data"));
}

TEST_F(KittyExecTest, FailedCompletionDropsTheChunkedImage) {
  // 2 x 2 rgba pixels need 16 bytes, but the two chunks bring only 8. The mismatch is found when
  // the last chunk completes the image.
  EXPECT_EQ(run("a=t,i=3,s=2,v=2,m=1", pixels(4)), std::nullopt);
  LogCapture logs;
  EXPECT_EQ(run("m=0,i=3", pixels(4)), answer("i=3;EINVAL: invalid data"));
  // A leftover loading image would take the next transmission as one more chunk of itself.
  EXPECT_FALSE(store().loading);
  EXPECT_TRUE(store().images.empty());
  EXPECT_EQ(transmit1x1("i=4"), answer("i=4;OK"));  // a new transmission starts afresh
}

TEST_F(KittyExecTest, CursorMovementAfterAPlacement) {
  struct Case {
    const char* name;
    std::string keys;
    page::Coordinate from;
    page::Coordinate want;
    uint32_t width_px = 200;
  };
  // The cursor ends right of the image on its last row: from (2, 1), 5 columns and 3 rows lead to
  // (7, 3). At the bottom the 3 rows scroll the screen until the image covers rows 6 to 8, so the
  // cursor stops on row 8. Without c and r the size comes from the pixels, and a 1 x 1 image fills
  // one cell of 10 x 20 pixels.
  const Case cases[] = {
      {"c=5,r=3", "c=5,r=3", {2, 1}, {7, 3}},
      {"C=1", "c=5,r=3,C=1", {2, 1}, {2, 1}},
      {"U=1", "c=5,r=3,U=1", {2, 1}, {2, 1}},
      {"at the bottom it scrolls", "c=5,r=3", {2, 9}, {7, 8}},
      {"size from the pixels", "", {2, 1}, {3, 1}},
      {"no pixel size yet: one row, no columns", "", {2, 1}, {2, 1}, 0},
      {"huge columns saturate", "c=4294967295,r=1", {2, 1}, {19, 1}},
      {"huge rows are clamped", "c=1,r=4000000000", {0, 0}, {1, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTerminal();
    // A width of 0 leaves the cell width unknown, and the cursor then stays in its column.
    t_.setPixelSize(c.width_px, t_.heightPx());
    t_.setCursorPos(static_cast<uint16_t>(c.from.y + 1), static_cast<uint16_t>(c.from.x + 1));
    const std::string keys = c.keys.empty() ? "" : "," + c.keys;
    EXPECT_EQ(run("a=T,i=1,s=1,v=1" + keys, pixels(4)), answer("i=1;OK"));
    EXPECT_EQ(cursor(), c.want);
    ASSERT_EQ(store().placements.size(), 1u);
    // checkTerminal() returns a description of the first problem, so an empty string means the
    // invariants hold.
    EXPECT_EQ(testing::checkTerminal(t_), "");
  }
}

TEST_F(KittyExecTest, PlacementAtTheBottomScrollsWithItsRows) {
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  // Row 10, column 3 is the point (2, 9), the last row of the screen. The placement is pinned
  // there before its three rows scroll the screen.
  t_.setCursorPos(10, 3);
  EXPECT_EQ(run("a=p,i=1,c=5,r=3"), answer("i=1;OK"));
  const page::PageList::Pin* pin = store().placements.begin()->second.pin();
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(activePoint(*pin), page::Point::active(2, 6));  // the image's rows are 6 to 8
  EXPECT_EQ(cursor(), (page::Coordinate{7, 8}));
}

TEST_F(KittyExecTest, DisplayByNumberPlacesTheNewest) {
  ASSERT_EQ(transmit1x1("I=7"), answer("i=2147483647,I=7;OK"));
  ASSERT_EQ(transmit1x1("I=7"), answer("i=2147483648,I=7;OK"));
  // Both images carry number 7 under different ids. The number alone selects the one stored later,
  // and the answer names the id that was found.
  EXPECT_EQ(run("a=p,I=7,C=1"), answer("i=2147483648,I=7;OK"));
  ASSERT_EQ(store().placements.size(), 1u);
  EXPECT_EQ(store().placements.begin()->first.image_id, 2147483648u);
}

TEST_F(KittyExecTest, PlacementKeys) {
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  // The screen tracks pins of its own, so the checks compare against this count and not against
  // zero.
  const size_t pins = t_.screen().pages().countTrackedPins();
  EXPECT_EQ(run("a=p,i=1,p=4,C=1"), answer("i=1,p=4;OK"));
  t_.setCursorPos(5, 5);
  EXPECT_EQ(run("a=p,i=1,p=4,C=1"), answer("i=1,p=4;OK"));  // replaces the first
  EXPECT_EQ(store().placements.size(), 1u);
  // Replacing placement 4 has to release its old pin. If it stayed tracked, the count would have
  // grown by two.
  EXPECT_EQ(t_.screen().pages().countTrackedPins(), pins + 1);
  EXPECT_EQ(activePoint(*store().placements.begin()->second.pin()), page::Point::active(4, 4));

  // Without p every display is a new placement with the next internal id.
  EXPECT_EQ(run("a=p,i=1,C=1"), answer("i=1;OK"));
  EXPECT_EQ(run("a=p,i=1,U=1"), answer("i=1;OK"));
  EXPECT_EQ(store().placements.size(), 3u);
  // The counter stands at 2 after two displays without p. The virtual one takes an internal id as
  // well, though it has no pin.
  EXPECT_EQ(store().next_internal_placement_id, 2u);
  EXPECT_EQ(t_.screen().pages().countTrackedPins(), pins + 2);  // the virtual one has no pin
}

TEST_F(KittyExecTest, VirtualPlacementWithAParent) {
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  // The image itself is fine and stays. Only the placement is refused, and nothing of it is left
  // in the store.
  EXPECT_EQ(run("a=p,i=1,U=1,P=4"),
            answer("i=1;EINVAL: virtual placement cannot refer to a parent"));
  EXPECT_TRUE(store().placements.empty());
}

TEST_F(KittyExecTest, TransmitAndDisplayWithAnImplicitIdIsSilent) {
  LogCapture logs;
  // The same U=1 with P=4 is refused with an answer for image 1 in the test above. Here the image
  // has neither id nor number, so there is no answer and no warning, and the image is stored all
  // the same.
  EXPECT_EQ(run("a=T,s=1,v=1,U=1,P=4", pixels(4)), std::nullopt);
  EXPECT_EQ(store().images.size(), 1u);
  EXPECT_TRUE(logs.stderrLines().empty());
}

TEST_F(KittyExecTest, ChunkedTransmitAndDisplayPlacesOnTheLastChunk) {
  // The display keys come with the first chunk and have to be kept until the image is complete.
  // The last chunk says only m=0, yet the cursor moves by the 2 columns given here.
  EXPECT_EQ(run("a=T,i=4,s=1,v=1,c=2,r=1,m=1", pixels(2)), std::nullopt);
  EXPECT_TRUE(store().placements.empty());
  EXPECT_EQ(run("m=0", pixels(2)), answer("i=4;OK"));
  EXPECT_EQ(store().placements.size(), 1u);
  EXPECT_EQ(cursor(), (page::Coordinate{2, 0}));
}

TEST_F(KittyExecTest, ReplacingAnImageKeepsItsPlacements) {
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  ASSERT_EQ(run("a=p,i=1,C=1"), answer("i=1;OK"));
  ASSERT_EQ(run("a=t,i=1,s=2,v=1", pixels(8)), answer("i=1;OK"));
  // The new 8 bytes take the place of the old 4. A sum of 12 would mean that the replaced data was
  // still counted.
  EXPECT_EQ(store().total_bytes, 8u);
  EXPECT_EQ(store().placements.size(), 1u);
}

TEST_F(KittyExecTest, StoringEvictsWithinTheLimit) {
  // Room for exactly three images of 4 bytes, so the fourth one has to evict.
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 12));
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  ASSERT_EQ(transmit1x1("i=2"), answer("i=2;OK"));
  ASSERT_EQ(transmit1x1("i=3"), answer("i=3;OK"));
  // The placement is what protects image 1, although it is the oldest.
  ASSERT_EQ(run("a=p,i=1,C=1"), answer("i=1;OK"));
  {
    LogCapture logs;
    EXPECT_EQ(transmit1x1("i=4"), answer("i=4;OK"));
    EXPECT_TRUE(logs.hasStderrLine("info(kitty_gfx): evicting images to make space for 4 bytes"));
  }
  // The unplaced images went first; freeing exactly 4 bytes was not more than 4.
  EXPECT_FALSE(store().images.count(2));
  EXPECT_FALSE(store().images.count(3));
  EXPECT_TRUE(store().images.count(1));
  EXPECT_TRUE(store().images.count(4));
  EXPECT_EQ(store().total_bytes, 8u);

  // Larger than the whole limit.
  EXPECT_EQ(run("a=t,i=5,s=2,v=2", pixels(16)), answer("i=5;ENOMEM: out of memory"));
  // 16 bytes can never fit into 12, and the total shows that nothing was evicted for the attempt.
  EXPECT_EQ(store().total_bytes, 8u);
}

TEST_F(KittyExecTest, AnImageOfTheWholeLimit) {
  struct Case {
    size_t limit;
    std::optional<std::string> want;
  };
  // A 2 x 1 rgba image is 8 bytes.
  for (const Case& c : {Case{8, answer("i=1;OK")}, Case{7, answer("i=1;ENOMEM: out of memory")},
                        Case{9, answer("i=1;OK")}}) {
    SCOPED_TRACE(c.limit);
    makeTerminal();
    ASSERT_TRUE(store().setLimit(t_.screen().pages(), c.limit));
    EXPECT_EQ(run("a=t,i=1,s=2,v=1", pixels(8)), c.want);
    // Either all 8 bytes are stored or none: a refused image must leave no trace in the total.
    EXPECT_EQ(store().total_bytes, c.want == answer("i=1;OK") ? 8u : 0u);
  }
}

// The new image fills the limit by itself, so image 1 has to go. Eviction empties the store here,
// and that must not be reported as a failure to find enough room.
TEST_F(KittyExecTest, AnImageOfExactlyTheLimitFitsAfterEviction) {
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 8));
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  LogCapture logs;
  EXPECT_EQ(run("a=t,i=2,s=2,v=1", pixels(8)), answer("i=2;OK"));
  EXPECT_FALSE(
      logs.hasStderrLine("warning(kitty_gfx): failed to evict enough images for required bytes"));
  EXPECT_EQ(store().images.size(), 1u);
  EXPECT_EQ(store().total_bytes, 8u);
}

// Refused by what it declares, before anything is inflated or decoded: a corrupt stream
// or a PNG cut after its header would otherwise fail in the decoder, after it allocated.
TEST_F(KittyExecTest, AnImageDeclaredLargerThanTheLimitIsRefusedBeforeDecoding) {
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 1000));
  // The cases hold spans into these vectors, which therefore have to outlive the table.
  const std::vector<uint8_t> garbage(64, 0x55);
  const auto png = kitty::test::pngHeaderOnly(5000, 5000);
  const auto big_png = kitty::test::pngHeaderOnly(10001, 1);
  struct Case {
    std::string control;
    std::span<const uint8_t> payload;
    std::string want;
  };
  // The declared sizes are 100 x 100 x 4 = 40,000 and 20 x 20 x 3 = 1,200 bytes, both over 1,000.
  // A width of 10,001 exceeds the limit in bytes as well, but the dimension error is the one
  // reported, so that check comes first.
  const Case cases[] = {
      {"a=t,i=1,s=100,v=100,o=z", garbage, "i=1;ENOMEM: out of memory"},
      {"a=t,i=2,f=24,s=20,v=20,o=z", garbage, "i=2;ENOMEM: out of memory"},
      {"a=t,i=3,s=10001,v=1,o=z", garbage, "i=3;EINVAL: dimensions too large"},
      {"a=t,i=4,f=100", png, "i=4;ENOMEM: out of memory"},
      {"a=t,i=5,f=100", big_png, "i=5;EINVAL: dimensions too large"},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    EXPECT_EQ(run(c.control, c.payload), answer(c.want)) << c.control;
    // An attempt to inflate the garbage would have logged about decompressed data. Its absence
    // shows that the refusal came earlier.
    EXPECT_FALSE(logs.stderrText().find("decompressed data") != std::string::npos) << c.control;
  }
  EXPECT_TRUE(store().images.empty());
  EXPECT_EQ(store().total_bytes, 0u);
}

// A compressed PNG is refused by its header before the rest of its file is inflated:
// here that rest is no zlib data at all, which inflating it would report instead.
TEST_F(KittyExecTest, ACompressedPngIsRefusedByItsHeaderBeforeTheRestIsInflated) {
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 1000));
  auto headerThenGarbage = [](std::vector<uint8_t> file) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
    std::vector<uint8_t> out(file.size() + 64);
    zs.next_in = file.data();
    zs.avail_in = static_cast<uInt>(file.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // A sync flush writes out all the input so far up to a byte boundary without ending the
    // stream. The inflater can thus deliver the complete PNG header before it reaches the garbage.
    EXPECT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    // In deflate a block that starts with 0xff has the reserved block type, so inflating past the
    // header is certain to fail.
    out.insert(out.end(), 64, 0xff);
    return out;
  };
  struct Case {
    std::vector<uint8_t> payload;
    std::string want;
  };
  const Case cases[] = {
      {headerThenGarbage(kitty::test::pngHeaderOnly(5000, 5000)), "i=1;ENOMEM: out of memory"},
      {headerThenGarbage(kitty::test::pngHeaderOnly(10001, 1)), "i=2;EINVAL: dimensions too large"},
      // Within the limit the file is inflated, and what is wrong with it reported.
      {headerThenGarbage(kitty::test::pngHeaderOnly(2, 2)), "i=3;EINVAL: decompression failed"},
  };
  int id = 0;
  for (const Case& c : cases) {
    // The ids count up with the table, and the expected answers contain them.
    const std::string control = "a=t,i=" + std::to_string(++id) + ",f=100,o=z";
    EXPECT_EQ(run(control, c.payload), answer(c.want)) << control;
  }
  EXPECT_TRUE(store().images.empty());
}

// A small stream that inflates far past the declared size stops one byte past it.
TEST_F(KittyExecTest, InflationStopsPastTheDeclaredSize) {
  const std::vector<uint8_t> zeros(4 << 20, 0);
  const auto bomb = kitty::test::zlibCompress(zeros);
  // Makes sure the payload really is small: 4 MiB of zeros in under 8 KiB.
  ASSERT_LT(bomb.size(), 8192u);
  LogCapture logs;
  // 10 x 10 rgba pixels declare 400 bytes, so inflation gives up at the 401st instead of producing
  // 4 MiB.
  EXPECT_EQ(run("a=t,i=1,s=10,v=10,o=z", bomb), answer("i=1;EINVAL: decompression failed"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): failed to read decompressed data: error.StreamTooLong"))
      << logs.stderrText();
  // Exactly the declared size inflates.
  const auto exact = kitty::test::zlibCompress(std::span(zeros).first(400));
  EXPECT_EQ(run("a=t,i=2,s=10,v=10,o=z", exact), answer("i=2;OK"));
}

// An unfinished chunked transmission holds its bytes within the store's limit: stored
// images are evicted for it, and one that outgrows the limit is dropped with its bytes.
TEST_F(KittyExecTest, AChunkedTransmissionCountsAgainstTheLimit) {
  // Images 1 and 2 take 8 of the 12 bytes. The first chunk of image 3 brings 4 more and just fits.
  ASSERT_TRUE(store().setLimit(t_.screen().pages(), 12));
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  ASSERT_EQ(transmit1x1("i=2"), answer("i=2;OK"));
  EXPECT_EQ(run("a=t,i=3,s=3,v=1,m=1", pixels(4)), std::nullopt);
  // The chunks collected so far are not part of total_bytes, so the limit applies to the sum of
  // the two.
  EXPECT_EQ(store().total_bytes + store().loading->data.size(), 12u);
  // 8 collected: images are evicted for them (the store frees more than it must).
  EXPECT_EQ(run("m=1", pixels(4)), std::nullopt);
  EXPECT_FALSE(store().images.count(1));
  EXPECT_LE(store().total_bytes + store().loading->data.size(), 12u);
  // 3 x 1 rgba pixels are 12 bytes, the whole limit, so the image fits only once the others are
  // gone.
  EXPECT_EQ(run("m=0", pixels(4)), answer("i=3;OK"));
  EXPECT_FALSE(store().loading);

  // Past the limit itself: dropped at the chunk that crosses it, with its bytes.
  LogCapture logs;
  // The image declares 4 x 1 x 4 = 16 bytes, but its first 8 are still accepted. The second chunk
  // brings the sum to 16, over the limit of 12.
  EXPECT_EQ(run("a=t,i=4,s=4,v=1,m=1", pixels(8)), std::nullopt);
  EXPECT_EQ(run("m=1,i=4", pixels(8)), answer("i=4;ENOMEM: out of memory"));
  EXPECT_FALSE(store().loading);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(kitty_gfx): chunked image data too large for the "
                         "storage limit size=16 max_size=12"))
      << logs.stderrText();
  // A later transmission starts afresh.
  EXPECT_EQ(transmit1x1("i=5"), answer("i=5;OK"));
}

TEST_F(KittyExecTest, DeleteAnswersNothingAndActsOnTheStore) {
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  ASSERT_EQ(run("a=p,i=1,c=2,r=2"), answer("i=1;OK"));
  // The first placement moved the cursor, so this one starts at column 3, row 2 and does not cover
  // the cell at column 1, row 1.
  ASSERT_EQ(run("a=p,i=1,c=2,r=2,p=1"), answer("i=1,p=1;OK"));
  // A lower case selector removes the placement and leaves the image, and p=1 spares the placement
  // made without p.
  EXPECT_EQ(run("a=d,d=i,i=1,p=1"), std::nullopt);
  EXPECT_EQ(store().placements.size(), 1u);
  // Column 1, row 1 is the first placement's top-left cell.
  EXPECT_EQ(run("a=d,d=P,x=1,y=1"), std::nullopt);
  // Upper case P drops the image along with the placement found at the cell, which was its last
  // one.
  EXPECT_TRUE(store().placements.empty());
  EXPECT_TRUE(store().images.empty());
}

TEST_F(KittyExecTest, CommandsActOnTheActiveScreen) {
  ASSERT_TRUE(t_.switchScreen(ScreenSet::Key::alternate));
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  EXPECT_EQ(t_.screen().kitty_images.images.size(), 1u);
  // Each screen has a store of its own, so an image sent on the alternate screen is unknown on the
  // primary one, and displaying it there fails.
  EXPECT_TRUE(t_.primaryScreen().kitty_images.images.empty());
  ASSERT_TRUE(t_.switchScreen(ScreenSet::Key::primary));
  EXPECT_EQ(run("a=p,i=1"), answer("i=1;ENOENT: image not found"));
}

TEST_F(KittyExecTest, PlacementsFollowScrollingAndSurvivePruning) {
  makeTerminal(1);  // the smallest scrollback the page list keeps
  ASSERT_EQ(transmit1x1("i=1"), answer("i=1;OK"));
  t_.setCursorPos(6, 1);
  ASSERT_EQ(run("a=p,i=1,C=1"), answer("i=1;OK"));
  // The pointer is kept through the scrolling below. The pin must stay the same object while the
  // row it marks moves.
  page::PageList::Pin* pin = store().placements.begin()->second.pin();
  // Line feeds scroll only from the last row, so the cursor goes there first. Three of them take
  // the placement from row 5 to row 2.
  t_.setCursorPos(10, 1);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(t_.index());
  EXPECT_EQ(activePoint(*pin), page::Point::active(0, 2));
  EXPECT_FALSE(pin->garbage);

  // Once its rows leave the scrollback the pin is marked garbage, still tracked and valid.
  for (int i = 0; i < 20'000 && !pin->garbage; ++i)
    ASSERT_TRUE(t_.index());
  // The loop above also ends after 20,000 line feeds, so this tells whether pruning really reached
  // the pin.
  EXPECT_TRUE(pin->garbage);
  EXPECT_EQ(testing::checkTerminal(t_), "");
  const size_t pins = t_.screen().pages().countTrackedPins();
  EXPECT_EQ(run("a=d,d=A"), std::nullopt);
  // Deleting the placement has to release its pin even though the row it marked no longer exists.
  EXPECT_EQ(t_.screen().pages().countTrackedPins(), pins - 1);
  EXPECT_TRUE(store().images.empty());
}

}  // namespace
}  // namespace nuvix::terminal
