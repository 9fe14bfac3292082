// DCS commands (DECRQSS, XTGETTCAP, the tmux control-mode hand-off) and kitty graphics
// commands of the live handler.
#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "terminal/handlers/live.h"
#include "terminal/handlers/reply_buffer.h"
#include "terminal/terminal_kitty.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};

// The name is in the hex form in which requests carry it, so lookups need no decoding. The reply
// is a full sequence that is queued unchanged.
struct CapEntry {
  std::string_view name;
  std::string_view reply;
};
constexpr CapEntry kCapabilities[] = {
#include "terminal/handlers/xtgettcap_table.inc"
};
// The binary search in xtgettcapReply needs this order. The comparison is strict, so a duplicate
// name fails the build as well.
constexpr bool sortedByName() {
  for (size_t i = 1; i < std::size(kCapabilities); ++i)
    if (!(kCapabilities[i - 1].name < kCapabilities[i].name)) return false;
  return true;
}
static_assert(sortedByName());
// Adding or removing a table row means changing this count too, which makes an accidental change
// stop the build.
static_assert(std::size(kCapabilities) == 271);

// One colour of the pen as SGR parameters: `base` + index for 0-7 (30 or 40),
// `bright` + index - 8 for 8-15 (90 or 100), else "38:5:n" / "38:2::r:g:b" forms.
template <size_t N>
void putSgrColor(ReplyBuffer<N>& out, const page::Color& c, unsigned base, unsigned bright,
                 std::string_view extended) {
  switch (c.tag) {
    case page::Color::Tag::none:
      return;
    case page::Color::Tag::palette:
      out.putChar(';');
      if (c.index < 8) {
        out.putNumber(base + c.index);
      } else if (c.index < 16) {
        // Foreground 12 gives 90 + 12 - 8 = 94, background 12 gives 104.
        out.putNumber(bright + c.index - 8);
      } else {
        out.put(extended);
        out.put(":5:");
        out.putNumber(c.index);
      }
      return;
    case page::Color::Tag::rgb:
      out.putChar(';');
      out.put(extended);
      // The empty field between the two colons is the colour space, left unspecified.
      out.put(":2::");
      out.putNumber(c.rgb.r);
      out.putChar(':');
      out.putNumber(c.rgb.g);
      out.putChar(':');
      out.putNumber(c.rgb.b);
      return;
  }
}
}  // namespace

std::string_view xtgettcapReply(std::string_view hex_name) {
  const auto* end = std::end(kCapabilities);
  const auto* it =
      std::lower_bound(std::begin(kCapabilities), end, hex_name,
                       [](const CapEntry& e, std::string_view n) { return e.name < n; });
  // lower_bound stops at the first name not less than the wanted one, which may be a different
  // name or the end. Both count as unknown and give an empty view.
  if (it == end || it->name != hex_name) return {};
  return it->reply;
}

LiveHandler::Res LiveHandler::dcsCommand(const DcsCommand& command) {
  switch (command.tag) {
    case DcsCommand::Tag::none:
      return ok();
    case DcsCommand::Tag::xtgettcap: {
      const std::string_view all(reinterpret_cast<const char*>(command.names.data()),
                                 command.names.size());
      size_t pos = 0;
      while (pos < all.size()) {
        // For "544e;436f" the first name ends at 4 and pos becomes 5. The second search finds no
        // semicolon, so the name runs to the end and pos becomes 10, past the size, which ends the
        // loop.
        const size_t semi = std::min(all.find(';', pos), all.size());
        const std::string_view name = all.substr(pos, semi - pos);
        pos = semi + 1;
        // Lengths outside 4 to 14 hex digits, that is names of 2 to 7 bytes, are skipped without a
        // search.
        if (name.size() < 4 || name.size() > 14) continue;
        const std::string_view reply = xtgettcapReply(name);
        if (reply.empty()) continue;
        // Each known name gets its own reply. If queueing fails, the names after it are not
        // answered, but replies queued earlier stay.
        if (auto r = queueStaticReply(reply); !r) return r;
      }
      return ok();
    }
    case DcsCommand::Tag::decrqss:
      return decrqss(command.decrqss);
    case DcsCommand::Tag::tmux:
      return tmuxCommand(command.tmux);
  }
  return ok();
}

LiveHandler::Res LiveHandler::tmuxCommand(const tmux::Notification& n) {
  using Tag = tmux::Notification::Tag;
  vt::TextBuffer<512> text;
  tmux::formatNotification(text, n);
  kLog.info("tmux control mode event cmd={}", log::Escaped{text.view(), 512});
  if (n.tag == Tag::enter) {
    // A second enter starts over: the old viewer goes before the new one is made, so a failed
    // allocation leaves no viewer at all.
    tmux_viewer_.reset();
    auto* viewer = new (std::nothrow) tmux::Viewer(Allocator::heap(), &replayInto);
    if (viewer == nullptr) return Err(Error::OutOfMemory);
    // Handed over before init runs, so the failure path below can drop the viewer with a plain
    // reset.
    tmux_viewer_.reset(viewer);
    if (!viewer->init()) {
      tmux_viewer_.reset();
      return Err(Error::OutOfMemory);
    }
    return ok();
  }
  if (!tmux_viewer_) {
    kLog.info("received tmux control mode command without viewer: {}",
              log::Escaped{text.view(), 512});
    return ok();
  }
  if (n.tag == Tag::exit) {
    tmux_viewer_.reset();
    return ok();
  }
  // The viewer turns one notification into a list of actions. Each is logged, but only commands
  // are written back to tmux, in the order given.
  for (const tmux::Viewer::Action& a : tmux_viewer_->next(n)) {
    vt::TextBuffer<512> action;
    tmux::formatAction(action, a);
    kLog.info("tmux viewer action={}", log::Escaped{action.view(), 512});
    if (a.tag != tmux::Viewer::Action::Tag::command) continue;
    if (auto r = queueReply(a.command); !r) return r;
  }
  return ok();
}

LiveHandler::Res LiveHandler::decrqss(DcsCommand::Decrqss kind) {
  using K = DcsCommand::Decrqss;
  // Holds just the setting. If it is still empty after the switch, the request counts as invalid
  // and the answer says so.
  ReplyBuffer<128> body;
  const Screen& screen = terminal_->screen();
  switch (kind) {
    case K::none:
      break;
    case K::sgr: {
      const page::Style& s = screen.cursor().style;
      // Starting with a reset makes the report complete in itself: bold with foreground 1 becomes
      // 0;1;31m.
      body.putChar('0');
      constexpr std::pair<uint16_t, std::string_view> kFlags[] = {
          {page::Style::kBold, ";1"},      {page::Style::kFaint, ";2"},
          {page::Style::kItalic, ";3"},    {0, ""},  // underline, below
          {page::Style::kBlink, ";5"},     {page::Style::kInverse, ";7"},
          {page::Style::kInvisible, ";8"}, {page::Style::kStrikethrough, ";9"},
      };
      for (const auto& [bit, text] : kFlags) {
        // Underline is a style rather than a flag bit, so a zero entry holds its place between 3
        // and 5. Its different styles are all reported as plain 4.
        if (bit == 0) {
          if (s.underline() != page::Underline::none) body.put(";4");
        } else if ((s.flags & bit) != 0) {
          body.put(text);
        }
      }
      putSgrColor(body, s.fg_color, 30, 90, "38");
      putSgrColor(body, s.bg_color, 40, 100, "48");
      body.putChar('m');
      break;
    }
    case K::decscusr: {
      const bool blink = terminal_->modes().get(ansi::Mode::cursor_blinking);
      // Odd digits blink and even ones are steady. Shapes other than bar and underline are
      // reported as a block, 1 or 2.
      const char digit = screen.cursor().shape == Screen::CursorShape::bar ? (blink ? '5' : '6')
                         : screen.cursor().shape == Screen::CursorShape::underline
                             ? (blink ? '3' : '4')
                             : (blink ? '1' : '2');
      body.putChar(digit);
      body.put(" q");
      break;
    }
    case K::decstbm:
      // The region counts from 0 and the report from 1, so rows 0 to 23 become 1;24r.
      body.putNumber(terminal_->scrollingRegion().top + 1u);
      body.putChar(';');
      body.putNumber(terminal_->scrollingRegion().bottom + 1u);
      body.putChar('r');
      break;
    case K::decslrm:
      // With the margin mode off the body stays empty, which turns the answer into the invalid
      // form.
      if (terminal_->modes().get(ansi::Mode::enable_left_and_right_margin)) {
        body.putNumber(terminal_->scrollingRegion().left + 1u);
        body.putChar(';');
        body.putNumber(terminal_->scrollingRegion().right + 1u);
        body.putChar('s');
      }
      break;
  }
  ReplyBuffer<128> reply;
  reply.put(body.empty() ? "\x1bP0$r" : "\x1bP1$r");
  reply.put(body.view());
  reply.put("\x1b\\");
  // The body is checked as well, since a cut body could still fit into the reply. The framing
  // takes 7 bytes, so a body may be at most 121 bytes long.
  if (body.overflowed() || reply.overflowed()) return Err(Error::OutOfMemory);
  return queueReply(reply.view());
}

LiveHandler::Res LiveHandler::apcEnd() {
  auto command = apc_.end();
  // Without a finished command there is nothing to run; likewise a command that yields no response
  // is not answered.
  if (!command) return ok();
  auto response =
      executeKittyGraphics(host_->messageAllocator(), *terminal_, *command, kitty_media, host_);
  if (!response) return ok();
  std::array<uint8_t, 1024> buf;
  auto len = response->encode(buf);
  // A response that does not fit the buffer is an error, so no partial reply is queued.
  if (!len) return Err(Error::OutOfMemory);
  return queueReply({reinterpret_cast<const char*>(buf.data()), *len});
}

}  // namespace nuvix::terminal::handlers
