// The live handler's colour operations: OSC 4, 5, 10-19, 104, 105, 110-119 (xterm form)
// and OSC 21 (kitty colour protocol): sets, resets and queries answered byte-exact.
#include <string>

#include "terminal/handlers/color_target.h"
#include "terminal/handlers/live.h"
#include "terminal/handlers/reply_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};

// Replies of one colour sequence are sent together; past this they are not sent at all.
constexpr size_t kColorReplyLimit = 608;

// Replies end the way the request did: BEL is one byte, ST is the two bytes ESC and backslash.
std::string_view terminatorText(vt::OscTerminator t) {
  return t == vt::OscTerminator::bel ? std::string_view("\x07") : std::string_view("\x1b\\");
}

// Writes a colour as rr/gg/bb, or with sixteen_bit as rrrr/gggg/bbbb by writing each channel byte
// twice. 0x1f becomes 1f1f, which is the 8-bit value times 257, so 00 and ff still map to the two
// ends of the wider range.
template <size_t N>
void putColor(ReplyBuffer<N>& out, ansi::RGB c, bool sixteen_bit) {
  const uint8_t channels[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out.putChar('/');
    out.putHex8(channels[i]);
    if (sixteen_bit) out.putHex8(channels[i]);
  }
}

void putColor(std::string& out, ansi::RGB c) {
  // Three pairs of hex digits and two slashes fill the eight bytes exactly, so this buffer fits
  // the 8-bit form alone.
  ReplyBuffer<8> b;
  putColor(b, c, false);
  out.append(b.view());
}
}  // namespace

LiveHandler::Res LiveHandler::colorOperation(const vt::OscColorRequestList& requests,
                                             vt::OscTerminator terminator) {
  using vt::DynamicColor;
  using vt::OscColorRequest;
  using Kind = vt::OscColorTarget::Kind;
  const Terminal::Colors& colors = terminal_->colors();
  ReplyBuffer<kColorReplyLimit> reply;
  // Tells the surface about a colour change. Changing the terminal does not do this, so the
  // callers below do both.
  auto colorChange = [&](vt::OscColorTarget target, ansi::RGB rgb) {
    auto m = SurfaceMessage::make(SurfaceMessage::Tag::color_change);
    m.color_target = target;
    m.color = rgb;
    post(m);
  };
  // The reset has to come first: the message carries the colour that is current after it, read
  // back from the palette.
  auto resetEntry = [&](uint8_t index) {
    terminal_->resetPaletteColor(index);
    colorChange(vt::OscColorTarget::palette(index), colors.palette.current[index]);
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    const OscColorRequest& r = requests[i];
    const vt::OscColorTarget& t = r.target;
    // The value names a dynamic colour only for that kind of target, hence the test before the
    // cast. For a dynamic target, none means that the terminal keeps no such colour.
    const auto kept =
        t.kind == Kind::dynamic ? keptColor(static_cast<DynamicColor>(t.value)) : std::nullopt;
    switch (r.tag) {
      case OscColorRequest::Tag::set:
        if (t.kind == Kind::palette) {
          terminal_->setPaletteColor(t.value, r.color);
        } else if (t.kind == Kind::special) {
          kLog.info("setting special colors not implemented");
        } else if (kept) {
          terminal_->setDynamicColor(*kept, r.color);
        } else {
          kLog.info("setting dynamic color {} not implemented",
                    vt::enumName(static_cast<DynamicColor>(t.value)));
        }
        // Reached from each branch above, so the surface also hears of special and dynamic colours
        // that the terminal itself does not keep.
        colorChange(t, r.color);
        break;
      case OscColorRequest::Tag::query: {
        // With reports switched off a query is dropped without a reply, while sets and resets in
        // the same list still work.
        if (osc_color_report_format == ColorReportFormat::none) break;
        const bool sixteen = osc_color_report_format == ColorReportFormat::bits16;
        std::optional<ansi::RGB> value;
        if (t.kind == Kind::palette) {
          value = colors.palette.current[t.value];
        } else if (t.kind == Kind::special) {
          kLog.info("reporting special colors not implemented");
          break;
        } else if (kept) {
          value = colors.get(*kept).get();
          // A cursor without a colour of its own is reported in the foreground colour.
          if (*kept == Terminal::Colors::Dynamic::cursor && !value) value = colors.foreground.get();
        } else {
          kLog.info("reporting dynamic color {} not implemented",
                    vt::enumName(static_cast<DynamicColor>(t.value)));
          break;
        }
        // Without a value there is nothing to report.
        if (!value) break;
        // Palette entries are reported under OSC 4 with their index; for a dynamic colour the
        // value is itself the OSC number. Entry 1 as cd0000 in 16 bits gives ESC
        // ]4;1;rgb:cdcd/0000/0000 and the terminator.
        reply.put(t.kind == Kind::palette ? "\x1b]4;" : "\x1b]");
        reply.putNumber(t.value);
        reply.put(";rgb:");
        putColor(reply, *value, sixteen);
        reply.put(terminatorText(terminator));
        // Returning here skips queueReply, so earlier answers are dropped too, and later requests
        // are not run; sets and resets already done stay. A 16-bit reply for a three-digit index
        // with ST takes 28 bytes, so 21 of them fit (588) and the 22nd (616) overflows.
        if (reply.overflowed()) return Err(Error::OutOfMemory);
        break;
      }
      case OscColorRequest::Tag::reset:
        if (t.kind == Kind::palette) {
          resetEntry(t.value);
        } else if (t.kind == Kind::special) {
          kLog.info("resetting special colors not implemented");
        } else if (kept) {
          terminal_->resetDynamicColor(*kept);
          // Without a default there is no colour to send, so the surface gets no message for this
          // reset.
          if (auto d = colors.get(*kept).default_value) colorChange(t, *d);
        } else {
          kLog.warn("resetting dynamic color {} not implemented",
                    vt::enumName(static_cast<DynamicColor>(t.value)));
        }
        break;
      case OscColorRequest::Tag::reset_palette:
        // Only entries marked in the mask are reset, so the surface gets one message for each of
        // those and none for the rest.
        for (size_t k = 0; k < colors.palette.mask.size(); ++k)
          if (colors.palette.mask.test(k)) resetEntry(static_cast<uint8_t>(k));
        break;
      case OscColorRequest::Tag::reset_special:
        kLog.warn("resetting all special colors not implemented");
        break;
    }
  }
  // Lists without an answered query end here, so no empty reply is queued.
  if (reply.empty()) return ok();
  return queueReply(reply.view());
}

// Answers the queries of a list in one sequence, in 8-bit form whatever osc_color_report_format
// says. Sets and resets change the terminal without posting a message to the surface.
LiveHandler::Res LiveHandler::kittyColorOperation(const kitty::ColorRequestList& requests,
                                                  vt::OscTerminator terminator) {
  using kitty::ColorRequest;
  using kitty::ColorSpecial;
  const Terminal::Colors& colors = terminal_->colors();
  std::string reply;
  for (const ColorRequest& r : requests) {
    // The introducer is written once, at the first query; later answers are appended to it. A
    // query for entry 1 as cd0000 yields ESC ]21;1=rgb:cd/00/00 and the terminator.
    if (r.tag == ColorRequest::Tag::query && reply.empty()) reply = "\x1b]21";
    if (r.key.tag == kitty::ColorKind::Tag::palette) {
      const uint8_t index = r.key.value;
      switch (r.tag) {
        case ColorRequest::Tag::query:
          reply += ';';
          reply += std::to_string(index);
          reply += "=rgb:";
          putColor(reply, colors.palette.current[index]);
          break;
        case ColorRequest::Tag::set:
          terminal_->setPaletteColor(index, r.color);
          break;
        case ColorRequest::Tag::reset:
          terminal_->resetPaletteColor(index);
          break;
      }
      continue;
    }
    const auto key = static_cast<ColorSpecial>(r.key.value);
    const auto kept = keptColor(key);
    if (!kept) {
      kLog.warn("ignoring unsupported kitty color protocol key: {}", kitty::enumName(key));
      continue;
    }
    switch (r.tag) {
      case ColorRequest::Tag::query:
        reply += ';';
        reply += kitty::enumName(key);
        reply += '=';
        // A colour that is not set leaves the key with nothing after the equals sign, so the
        // program can tell it from a key that was skipped.
        if (auto v = colors.get(*kept).get()) {
          reply += "rgb:";
          putColor(reply, *v);
        }
        break;
      case ColorRequest::Tag::set:
        terminal_->setDynamicColor(*kept, r.color);
        break;
      case ColorRequest::Tag::reset:
        terminal_->resetDynamicColor(*kept);
        break;
    }
  }
  if (reply.empty()) return ok();
  reply += terminatorText(terminator);
  return queueReply(reply);
}

}  // namespace nuvix::terminal::handlers
