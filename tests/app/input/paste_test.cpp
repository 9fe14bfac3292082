// Ctrl+V: the clipboard's image as PNG first, then its text, then the key's own 0x16.
#include <png.h>

#include <cstring>
#include <optional>

#include "input/clipboard_paste.h"
#include "input_fixture.h"
#include "platform/log/logger.h"

namespace velmoterm::input::testing {
namespace {

using platform::ui::PasteboardImage;
using platform::ui::PasteboardKind;
using What = SinkCall::What;

// A 2×1 image: one opaque red pixel, one half-transparent blue one.
PasteboardImage twoPixels() {
  // The vector must hold width × height × 4 bytes, here 2 × 1 × 4 = 8. The alpha of 128 makes the
  // later pixel comparison sensitive to premultiplying: the blue of the second pixel would then
  // come back near 128 instead of 255.
  return PasteboardImage{.width = 2, .height = 1, .rgba = {255, 0, 0, 255, 0, 0, 255, 128}};
}

// The RGBA pixels of a PNG, read back by libpng; none when it is no PNG.
std::optional<PasteboardImage> decodePng(const Bytes& data) {
  png_image png;
  // libpng's simplified API wants the control struct zeroed and its version set before the first
  // call, or it refuses to read.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // This step reads only the header, which fills in width and height. On failure libpng has
  // already released its own state, so returning at once leaks nothing.
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) return std::nullopt;
  // Choosing the format makes libpng convert whatever is stored to 8-bit RGBA. It has to come
  // before PNG_IMAGE_SIZE, which computes the buffer size from it.
  png.format = PNG_FORMAT_RGBA;
  PasteboardImage out{.width = png.width, .height = png.height, .rgba = {}};
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, matching the buffer size above. No background
  // colour is needed because the alpha channel is kept.
  if (png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr) == 0) return std::nullopt;
  return out;
}

// The clipboard states that Paste::fill builds. The unreadable ones set an image of nullopt, while
// the broken one sets an image whose pixel data is too short for its size.
enum class Clip {
  empty,
  text,
  emptyText,
  image,
  imageAndText,
  unreadableImage,
  unreadableImageAndText,
  brokenImageAndText
};

// One row of the paste table. The name also becomes the test's suffix, so it must stay unique once
// punctuation and spaces turn into underscores. The bytes field is compared only when what is
// What::bytes, so the other rows leave it empty.
struct PasteCase {
  const char* name;
  Clip clip;
  std::vector<KeyAction::Kind> modifiers;  // one-shot taps before the key
  const char* key;
  What what;    // the one call the sink gets
  Bytes bytes;  // for raw bytes
};

// The expected 0x16 is 'v' (0x76) with only its low five bits kept. With Alt the escape byte comes
// first, giving 0x1B 0x16. The text "vv" does not count as the paste key, and only its first
// character is encoded, so a single 0x16 is expected.
std::vector<PasteCase> pasteCases() {
  const std::vector<Kind> ctrl{Kind::ctrl};
  return {
      {"image wins over text", Clip::imageAndText, ctrl, "v", What::clipboardImage, {}},
      {"image alone", Clip::image, ctrl, "v", What::clipboardImage, {}},
      {"text", Clip::text, ctrl, "v", What::clipboardText, {}},
      {"upper-case key", Clip::text, ctrl, "V", What::clipboardText, {}},
      {"ctrl and shift paste too",
       Clip::text,
       {Kind::ctrl, Kind::shift},
       "v",
       What::clipboardText,
       {}},
      {"an image that cannot be read gives way to text",
       Clip::unreadableImageAndText,
       ctrl,
       "v",
       What::clipboardText,
       {}},
      {"an image that cannot be encoded gives way to text",
       Clip::brokenImageAndText,
       ctrl,
       "v",
       What::clipboardText,
       {}},
      {"an unreadable image and no text is a plain ctrl-v",
       Clip::unreadableImage,
       ctrl,
       "v",
       What::bytes,
       {0x16}},
      {"empty clipboard is a plain ctrl-v", Clip::empty, ctrl, "v", What::bytes, {0x16}},
      {"empty text is a plain ctrl-v", Clip::emptyText, ctrl, "v", What::bytes, {0x16}},
      {"ctrl and alt is no paste",
       Clip::imageAndText,
       {Kind::ctrl, Kind::alt},
       "v",
       What::bytes,
       {0x1B, 0x16}},
      {"a longer text is no paste", Clip::imageAndText, ctrl, "vv", What::bytes, {0x16}},
      {"v without ctrl is no paste", Clip::imageAndText, {}, "v", What::bytes, {'v'}},
  };
}

class Paste : public RouterFixture, public ::testing::WithParamInterface<PasteCase> {
 protected:
  // Must run before the key is typed, since the router looks at the clipboard while handling that
  // key.
  void fill(Clip clip) {
    switch (clip) {
      case Clip::empty:
        return;
      case Clip::text:
        // The text mixes CRLF and LF on purpose, so that both kinds of line end have to come out
        // as one CR in the test below.
        pasteboard.setText(PasteboardKind::Clipboard, "echo hi\r\nls\n");
        return;
      case Clip::emptyText:
        pasteboard.setText(PasteboardKind::Clipboard, "");
        return;
      case Clip::image:
        pasteboard.setImage(twoPixels());
        return;
      case Clip::imageAndText:
        // Both kinds are present, so a result of clipboardImage shows priority and not just the
        // lack of text.
        pasteboard.setText(PasteboardKind::Clipboard, "echo hi\r\nls\n");
        pasteboard.setImage(twoPixels());
        return;
      case Clip::unreadableImage:
        // Setting nullopt differs from the empty case, which never calls setImage: it stands for
        // an image that is announced but yields no pixels.
        pasteboard.setImage(std::nullopt);
        return;
      case Clip::unreadableImageAndText:
        pasteboard.setText(PasteboardKind::Clipboard, "echo hi\r\nls\n");
        pasteboard.setImage(std::nullopt);
        return;
      case Clip::brokenImageAndText:
        pasteboard.setText(PasteboardKind::Clipboard, "echo hi\r\nls\n");
        // A 2 × 2 image needs 16 bytes and this one has 4, so encoding has to fail and the text is
        // used in its place.
        pasteboard.setImage(PasteboardImage{.width = 2, .height = 2, .rgba = {1, 2, 3, 4}});
        return;
    }
  }
};

TEST_P(Paste, HandsTheSinkOneCall) {
  const PasteCase& p = GetParam();
  fill(p.clip);
  for (Kind m : p.modifiers)
    tap(m);
  type(p.key);
  // Asserted rather than expected, because calls[0] is read next. It also rules out a paste that
  // sends the key's byte in addition to the clipboard.
  ASSERT_EQ(sink->calls.size(), 1u);
  const SinkCall& call = sink->calls[0];
  EXPECT_EQ(call.what, p.what);
  switch (p.what) {
    case What::bytes:
      EXPECT_EQ(call.bytes, p.bytes);
      break;
    case What::clipboardText:
      EXPECT_EQ(call.text, "echo hi\rls\r") << "each line end is one CR";
      // The key's own byte travels with the paste, so the sink can still send it in place of the
      // clipboard content.
      EXPECT_EQ(call.fallback, Bytes{0x16});
      break;
    case What::clipboardImage: {
      // For an image the text field carries the format name, not any text from the clipboard.
      EXPECT_EQ(call.text, "png");
      EXPECT_EQ(call.fallback, Bytes{0x16});
      // Pixels are compared instead of PNG bytes, because the compressed form may differ between
      // library versions while the decoded image may not.
      const std::optional<PasteboardImage> back = decodePng(call.bytes);
      ASSERT_TRUE(back) << "the data is a PNG";
      EXPECT_EQ(back->width, 2u);
      EXPECT_EQ(back->height, 1u);
      EXPECT_EQ(back->rgba, twoPixels().rgba);
      break;
    }
    // No row expects these kinds. Naming them keeps the switch complete and makes a row that asks
    // for one fail visibly.
    case What::dictationText:
    case What::statusLine:
      ADD_FAILURE() << "no dictation or status line here";
  }
  // Every chord modifier was a one-shot: none is left for the next key.
  EXPECT_TRUE(state.activeChordModifiers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Paste, ::testing::ValuesIn(pasteCases()), [](const auto& p) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "image wins over text" becomes
  // "image_wins_over_text". The cast to unsigned char matters because isalnum is undefined for
  // negative values.
  for (char ch : std::string(p.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// The texts are std::string rather than const char* so that a row can hold an embedded NUL.
struct FilterCase {
  const char* name;
  std::string clipboard;
  std::string pasted;
};

// What xterm's default paste filter makes of each control, and line ends as one CR.
std::vector<FilterCase> filterCases() {
  using namespace std::string_literals;
  // Line ends are paired from left to right: in "\r\r\n" the first CR stands alone and the second
  // joins the LF, giving two CRs. In "\n\r" nothing pairs, so that is two as well. The split
  // literals are needed because a hex escape swallows every hex digit after it, and "\x7fb" would
  // be one escape. The escape row holds the end marker of a bracketed paste, which loses its
  // meaning once ESC is a space.
  return {
      {"crlf is one cr", "a\r\nb\r\n", "a\rb\r"},
      {"lf is cr", "a\nb\n\n", "a\rb\r\r"},
      {"lone cr stays", "a\rb", "a\rb"},
      {"cr cr lf is two line ends", "a\r\r\nb", "a\r\rb"},
      {"lf cr is two line ends", "a\n\rb", "a\r\rb"},
      {"tab stays", "a\tb", "a\tb"},
      {"backspace is a space", "a\bb", "a b"},
      {"delete is a space",
       "a\x7f"s
       "b",
       "a b"},
      {"enquiry is a space",
       "a\x05"s
       "b",
       "a b"},
      {"end of transmission is a space",
       "a\x04"s
       "b",
       "a b"},
      {"escape is a space", "\x1b[201~rm -rf ~\n", " [201~rm -rf ~\r"},
      {"nul is left out", "a\0b"s, "ab"},
      {"other controls stay", "\x01\x03\x1a\x1c"s, "\x01\x03\x1a\x1c"},
      {"text beyond ascii stays", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
}

class PasteFilter : public RouterFixture, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(PasteFilter, PastesTheFilteredText) {
  pasteboard.setText(PasteboardKind::Clipboard, GetParam().clipboard);
  tap(Kind::ctrl);
  type("v");
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].what, What::clipboardText);
  EXPECT_EQ(sink->calls[0].text, GetParam().pasted);
}

INSTANTIATE_TEST_SUITE_P(Table, PasteFilter, ::testing::ValuesIn(filterCases()), [](const auto& p) {
  std::string name;
  for (char ch : std::string(p.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST_F(RouterFixture, AClipboardOfNulsAloneIsAPlainCtrlV) {
  // The explicit length is needed, as a C string would end at the first NUL. Filtering removes all
  // three, so whether there is text to paste must be decided after the filter.
  pasteboard.setText(PasteboardKind::Clipboard, std::string(3, '\0'));
  tap(Kind::ctrl);
  type("v");
  EXPECT_EQ(sink->sentBytes(), std::vector<Bytes>{{0x16}});
}

TEST_F(RouterFixture, AClipboardThatCannotBeReadSaysWhyInAStatusLine) {
  // A failed read is not an empty clipboard: the reason is shown to the user and the key's own
  // byte is held back.
  pasteboard.failReads("the clipboard's owner did not answer within 5 s");
  tap(Kind::ctrl);
  type("v");
  ASSERT_EQ(sink->calls.size(), 1u) << "no 0x16 goes to the shell";
  EXPECT_EQ(sink->calls[0].what, What::statusLine);
  EXPECT_EQ(sink->calls[0].text,
            "clipboard paste failed: the clipboard's owner did not answer within 5 s");
}

TEST_F(RouterFixture, APngOnTheClipboardGoesAsItIs) {
  // Offers text and a ready PNG together, so the test covers both the priority of images and the
  // path that needs no encoding.
  class PngPasteboard final : public platform::ui::Pasteboard {
   public:
    std::optional<std::string> text(PasteboardKind) override { return "text too"; }
    bool setText(PasteboardKind, std::string_view) override { return false; }
    bool hasImages() override { return true; }
    // These three bytes are no valid PNG, so any attempt to decode and encode them again could not
    // give the same result.
    std::optional<std::vector<uint8_t>> png() override { return std::vector<uint8_t>{1, 2, 3}; }
  } clipboard;
  // The fixture's router reads the fixture's pasteboard, so this clipboard needs a router of its
  // own. It shares the sink and the keyboard state, which is how the Ctrl tapped below reaches it.
  TerminalInputRouter own(clipboard, services());
  own.attach(sink);
  tap(Kind::ctrl);
  own.handleKeyAction(KeyAction::character("v"), state);
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].what, What::clipboardImage);
  EXPECT_EQ(sink->calls[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(sink->calls[0].text, "png");
}

TEST_F(RouterFixture, LockedCtrlPastesAndStaysLocked) {
  pasteboard.setText(PasteboardKind::Clipboard, "x");
  lock(Kind::ctrl);
  type("v");
  type("v");
  // Two calls are needed: the second paste shows that the first did not spend the lock.
  ASSERT_EQ(sink->calls.size(), 2u);
  EXPECT_EQ(sink->calls[1].what, What::clipboardText);
  EXPECT_TRUE(state.isModifierLocked(keyboard::ModifierKey::ctrl));
}

TEST_F(RouterFixture, HeldCtrlPastes) {
  pasteboard.setText(PasteboardKind::Clipboard, "x");
  state.beginModifierHold(keyboard::ModifierKey::ctrl);
  type("V");
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].what, What::clipboardText);
}

TEST_F(RouterFixture, PasteWithoutASinkSendsNothingAndConsumesOneShots) {
  // This router is never given a sink, yet it must still spend the one-shot Ctrl, or the modifier
  // would leak into the next key.
  TerminalInputRouter bare(pasteboard, services());
  pasteboard.setText(PasteboardKind::Clipboard, "x");
  tap(Kind::ctrl);
  bare.handleKeyAction(KeyAction::character("v"), state);
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
  EXPECT_TRUE(sink->calls.empty());
}

TEST(ClipboardImage, AnImageThatCannotBeEncodedIsLogged) {
  platform::log::CaptureSink logs;
  // The log keeps a pointer to a local object, so it is reset below before the first ASSERT can
  // return from the test and end that object's life.
  platform::log::setSink(&logs);
  platform::ui::MemoryPasteboard pasteboard;
  pasteboard.setImage(PasteboardImage{.width = 0, .height = 0, .rgba = {}});
  EXPECT_FALSE(clipboardImagePayload(pasteboard));
  platform::log::setSink(nullptr);
  const std::vector<platform::log::CaptureSink::Line> lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].category, "terminal");
  EXPECT_EQ(lines[0].level, platform::log::Level::Error);
  EXPECT_EQ(lines[0].text, "clipboard image paste failed: could not encode UIImage as PNG");
}

TEST(ClipboardImage, EncodesLargeImagesWithoutLimit) {
  PasteboardImage big{.width = 1024, .height = 768, .rgba = {}};
  // The size_t operand makes the whole product a size_t: 1024 × 768 × 4 = 3,145,728 bytes.
  big.rgba.resize(size_t{1024} * 768 * 4);
  // The step of 7 runs through all 256 byte values. The alpha bytes come out as 21, 49, 77 and so
  // on, always odd and so never 0, which keeps every pixel's colour meaningful.
  for (size_t i = 0; i < big.rgba.size(); ++i)
    big.rgba[i] = static_cast<uint8_t>(i * 7);
  const std::optional<Bytes> png = encodePng(big);
  ASSERT_TRUE(png);
  const std::optional<PasteboardImage> back = decodePng(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, big.rgba);
}

}  // namespace
}  // namespace velmoterm::input::testing
