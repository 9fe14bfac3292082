#include "input/mouse_encode.h"

#include <cmath>

#include "input/byte_writer.h"
#include "os/log.h"
#include "unicode/utf8.h"

namespace nuvix::input::mouse_encode {

namespace {

constexpr log::Scoped kLog{"surface"};

// The base code of a button, or none for the buttons that have none (0 and 10).
std::optional<uint32_t> buttonCode(MouseButton b) {
  switch (b) {
    case MouseButton::left:
      return 0;
    case MouseButton::middle:
      return 1;
    case MouseButton::right:
      return 2;
    case MouseButton::four:
      return 64;
    case MouseButton::five:
      return 65;
    case MouseButton::six:
      return 66;
    case MouseButton::seven:
      return 67;
    case MouseButton::eight:
      return 128;
    case MouseButton::nine:
      return 129;
    case MouseButton::unknown:
    case MouseButton::ten:
      return std::nullopt;
  }
  return std::nullopt;
}

bool sgr(Format f) {
  return f == Format::sgr || f == Format::sgr_pixels;
}

// Whether the event mode reports this event at all, and whether it skips the bounds
// test.
struct Filter {
  bool reported;
  bool bounded;
};

Filter filter(const Event& e, EventMode mode) {
  const bool release = e.action == MouseAction::release;
  switch (mode) {
    case EventMode::none:
      return {false, false};
    case EventMode::x10: {
      const bool press123 = e.action == MouseAction::press && e.button &&
                            (*e.button == MouseButton::left || *e.button == MouseButton::middle ||
                             *e.button == MouseButton::right);
      return {press123, true};
    }
    case EventMode::normal:
      return {e.action != MouseAction::motion, !release};
    case EventMode::button:
      return {e.button.has_value(), !release};
    case EventMode::any:
      return {true, !release};
  }
  return {false, false};
}

bool outside(const Event& e, const Options& o) {
  return e.x < 0 || e.y < 0 || e.x > o.screen_width || e.y > o.screen_height;
}

// A pixel offset rounded to whole pixels, halves away from zero; kept within 32 bits so
// that a drag far outside the surface still fits the report.
int64_t pixel(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 2147483647.0;
  return static_cast<int64_t>(std::round(std::fmax(-kLimit, std::fmin(kLimit, v))));
}

// `v` in UTF-8, as the extended coordinates of mode 1005 are sent.
Result<void, Error> utf8(ByteWriter& w, uint64_t v) {
  if (v >= 0xD800 && v <= 0xDFFF) return Err(Error::Utf8CannotEncodeSurrogateHalf);
  if (v > 0x10FFFF) return Err(Error::CodepointTooLarge);
  char bytes[4];
  w.write({bytes, unicode::encodeUtf8(static_cast<uint32_t>(v), bytes)});
  return ok();
}

}  // namespace

std::string_view errorName(Error e) {
  switch (e) {
    case Error::Utf8CannotEncodeSurrogateHalf:
      return "Utf8CannotEncodeSurrogateHalf";
    case Error::CodepointTooLarge:
      return "CodepointTooLarge";
  }
  return "Unknown";
}

Result<Bytes, Error> report(const Event& e, const Options& o, std::optional<Cell>& report_cell) {
  Bytes out;
  const Filter f = filter(e, o.event_mode);
  if (!f.reported) return out;
  const bool dragging =
      o.any_button_pressed && (o.event_mode == EventMode::button || o.event_mode == EventMode::any);
  if (f.bounded && !dragging && outside(e, o)) return out;

  if (e.action == MouseAction::motion && o.format != Format::sgr_pixels && report_cell &&
      *report_cell == e.cell)
    return out;
  report_cell = e.cell;

  const bool release = e.action == MouseAction::release;
  // A release carries its button only in the SGR formats; elsewhere it is code 3, as is
  // an event without a button.
  uint32_t code = 3;
  if (e.button && (!release || sgr(o.format))) {
    const auto c = buttonCode(*e.button);
    if (!c) return out;
    code = *c;
  }
  if (o.event_mode != EventMode::x10) {
    if (e.mods & mods::shift) code += 4;
    if (e.mods & mods::alt) code += 8;
    if (e.mods & mods::ctrl) code += 16;
    if (e.action == MouseAction::motion) code += 32;
  }

  ByteWriter w(out.data);
  const uint64_t col = e.cell.col;
  const uint64_t row = e.cell.row;
  switch (o.format) {
    case Format::x10:
      if (col > 222 || row > 222) {
        kLog.info("X10 mouse format can only encode X/Y up to 223");
        return out;
      }
      w.write("\x1b[M");
      w.put(static_cast<char>(code + 32));
      w.put(static_cast<char>(col + 33));
      w.put(static_cast<char>(row + 33));
      break;
    case Format::utf8:
      w.write("\x1b[M");
      w.put(static_cast<char>(code + 32));
      if (auto r = utf8(w, col + 33); !r) return Err(r.error());
      if (auto r = utf8(w, row + 33); !r) return Err(r.error());
      break;
    case Format::sgr:
    case Format::sgr_pixels: {
      const bool pixels = o.format == Format::sgr_pixels;
      w.write("\x1b[<");
      w.decimal(code);
      w.put(';');
      if (pixels)
        w.signedDecimal(pixel(e.x - o.padding_left));
      else
        w.decimal(col + 1);
      w.put(';');
      if (pixels)
        w.signedDecimal(pixel(e.y - o.padding_top));
      else
        w.decimal(row + 1);
      w.put(release ? 'm' : 'M');
      break;
    }
    case Format::urxvt:
      w.write("\x1b[");
      w.decimal(code + 32);
      w.put(';');
      w.decimal(col + 1);
      w.put(';');
      w.decimal(row + 1);
      w.put('M');
      break;
  }
  // Every form is bounded well below the capacity: at most 3 + 3 + 2 × (1 + 11) + 1.
  out.size = static_cast<uint8_t>(w.size());
  return out;
}

}  // namespace nuvix::input::mouse_encode
