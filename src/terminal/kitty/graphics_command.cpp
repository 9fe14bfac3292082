/*
 * Parses kitty graphics commands a byte at a time and writes the replies to them.
 * CommandParser::feed splits the control part into one-byte keys and their values, which
 * finishValue turns into 32-bit numbers, and gathers the payload after the ';'. complete then
 * picks the action from the stored values, builds the control record that belongs to it and
 * decodes the base64 payload. The records' parse methods see only the stored values, so complete
 * has to finish a pending value before it calls them. Response::encode stands apart and works only
 * from the response's own fields.
 */
#include "terminal/kitty/graphics_command.h"

#include "os/log.h"
#include "simd/base64.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

enum class Base64Error : uint8_t { Base64Invalid };
std::string_view errorName(Base64Error) {
  return "Base64Invalid";
}

bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// A decimal number with an optional sign and underscores between digits, read left to
// right so that the first fault found is the one reported.
Result<uint32_t, CommandError> parseNumber(std::span<const uint8_t> text, bool is_signed) {
  size_t i = 0;
  bool negative = false;
  // A sign is accepted for unsigned keys as well; the limit below then leaves "-0" as the only
  // kind of negative value that passes, and "-1" is an Overflow.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Catches both empty text and a lone sign, and so makes the reads of `text[i]` and `text.back()`
  // below valid.
  if (i == text.size()) return Err(CommandError::InvalidCharacter);
  // An underscore may not begin or end the digits: "1_000" is 1000, while "_1", "-_1" and "1_" are
  // refused.
  if (text[i] == '_' || text.back() == '_') return Err(CommandError::InvalidCharacter);
  // The largest magnitude the key takes: 2^31 for a negative signed value, 0 for a
  // negative unsigned one.
  const uint64_t limit =
      is_signed ? (negative ? 0x80000000u : 0x7fffffffu) : (negative ? 0u : 0xffffffffu);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (c == '_') continue;
    if (!isDigit(c)) return Err(CommandError::InvalidCharacter);
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit keeps the magnitude far inside 64 bits. It also settles which error
    // wins: "99999999999x" is an Overflow, because the limit is passed before the 'x' is reached.
    if (magnitude > limit) return Err(CommandError::Overflow);
  }
  if (!negative) return static_cast<uint32_t>(magnitude);
  // Negated in 64 bits, since 2^31 has no positive 32-bit signed form. The result is the two's
  // complement pattern: -1 becomes 0xffffffff and -2147483648 becomes 0x80000000.
  return static_cast<uint32_t>(-static_cast<int64_t>(magnitude));
}

// Reads a key that works as a switch. Anything above 1 is refused here, so callers can cast the
// result to a two-valued enum or compare it with 1.
Result<uint8_t, CommandError> zeroOrOne(const Values& v, uint8_t key) {
  const uint32_t x = v.get(key);
  if (x > 1) return Err(CommandError::InvalidFormat);
  return static_cast<uint8_t>(x);
}

}  // namespace

std::string_view errorName(CommandError e) {
  switch (e) {
    case CommandError::InvalidFormat:
      return "InvalidFormat";
    case CommandError::InvalidCharacter:
      return "InvalidCharacter";
    case CommandError::Overflow:
      return "Overflow";
    case CommandError::OutOfMemory:
      return "OutOfMemory";
    case CommandError::InvalidData:
      return "InvalidData";
    case CommandError::PayloadTooLarge:
      return "PayloadTooLarge";
  }
  return "?";
}

std::string_view errorName(Response::EncodeError) {
  return "NoSpaceLeft";
}

std::string_view enumName(Transmission::Format f) {
  switch (f) {
    case Transmission::Format::rgb:
      return "rgb";
    case Transmission::Format::rgba:
      return "rgba";
    case Transmission::Format::png:
      return "png";
    case Transmission::Format::gray_alpha:
      return "gray_alpha";
    case Transmission::Format::gray:
      return "gray";
  }
  return "?";
}

std::string_view enumName(Transmission::Medium m) {
  switch (m) {
    case Transmission::Medium::direct:
      return "direct";
    case Transmission::Medium::file:
      return "file";
    case Transmission::Medium::temporary_file:
      return "temporary_file";
    case Transmission::Medium::shared_memory:
      return "shared_memory";
  }
  return "?";
}

std::string_view enumName(Delete::Selector s) {
  // Indexed by the enum's numeric value, so the names must keep the order of the selectors; a
  // value past the end gives "?".
  constexpr std::string_view names[] = {"all",
                                        "id",
                                        "newest",
                                        "intersect_cursor",
                                        "animation_frames",
                                        "intersect_cell",
                                        "intersect_cell_z",
                                        "range",
                                        "column",
                                        "row",
                                        "z"};
  const auto i = static_cast<size_t>(s);
  return i < std::size(names) ? names[i] : "?";
}

std::string_view enumName(Command::Action a) {
  // Indexed by the enum's numeric value as well, so a new action needs its name at the same
  // position.
  constexpr std::string_view names[] = {
      "query",  "transmit",        "transmit_and_display", "display",
      "delete", "animation_frame", "animation_control",    "animation_compose"};
  const auto i = static_cast<size_t>(a);
  return i < std::size(names) ? names[i] : "?";
}

// Fills the record from the stored values. Format, medium and compression are touched only when
// their key was given, so otherwise the record's own defaults stand. An unlisted value for one of
// them fails the whole command.
Result<Transmission, CommandError> Transmission::parse(const Values& v) {
  Transmission t;
  t.width = v.get('s');
  t.height = v.get('v');
  t.size = v.get('S');
  t.offset = v.get('O');
  t.image_id = v.get('i');
  t.image_number = v.get('I');
  t.placement_id = v.get('p');
  if (v.has('f')) {
    switch (v.get('f')) {
      case 24:
        t.format = Format::rgb;
        break;
      case 32:
        t.format = Format::rgba;
        break;
      case 100:
        t.format = Format::png;
        break;
      default:
        return Err(CommandError::InvalidFormat);
    }
  }
  if (v.has('t')) {
    // One-letter values arrive as character codes (see finishValue), so they are compared with
    // character literals, while 'f' above holds a real number.
    switch (v.get('t')) {
      case 'd':
        t.medium = Medium::direct;
        break;
      case 'f':
        t.medium = Medium::file;
        break;
      case 't':
        t.medium = Medium::temporary_file;
        break;
      case 's':
        t.medium = Medium::shared_memory;
        break;
      default:
        return Err(CommandError::InvalidFormat);
    }
  }
  if (v.has('o')) {
    if (v.get('o') != 'z') return Err(CommandError::InvalidFormat);
    t.compression = Compression::zlib_deflate;
  }
  // Only a direct transmission can be continued in further chunks; with any other medium 'm' is
  // ignored.
  t.more_chunks = t.medium == Medium::direct && v.get('m') != 0;
  return t;
}

// Upper and lower case are different keys: 'x' and 'y' go to the position, 'X' and 'Y' to the
// offsets. The keys read with getSigned must be the same ones finishValue parses as signed, or
// negative numbers would be refused before they get here.
Result<Display, CommandError> Display::parse(const Values& v) {
  Display d;
  d.image_id = v.get('i');
  d.image_number = v.get('I');
  d.placement_id = v.get('p');
  d.x = v.get('x');
  d.y = v.get('y');
  d.width = v.get('w');
  d.height = v.get('h');
  d.x_offset = v.get('X');
  d.y_offset = v.get('Y');
  d.columns = v.get('c');
  d.rows = v.get('r');
  d.parent_id = v.get('P');
  d.parent_placement_id = v.get('Q');
  d.horizontal_offset = v.getSigned('H');
  d.vertical_offset = v.getSigned('V');
  d.z = v.getSigned('z');
  auto cursor = zeroOrOne(v, 'C');
  if (!cursor) return Err(cursor.error());
  // zeroOrOne has limited the value to 0 or 1 before this cast.
  d.cursor_movement = static_cast<CursorMovement>(*cursor);
  auto virt = zeroOrOne(v, 'U');
  if (!virt) return Err(virt.error());
  d.virtual_placement = *virt == 1;
  return d;
}

// The letter in 'd' chooses what is matched and its case chooses whether `delete_data` is set:
// "d=i" and "d=I" both select by id, but only the second sets the flag. Without the key the
// command acts as "d=a".
Result<Delete, CommandError> Delete::parse(const Values& v) {
  Delete d;
  const uint32_t letter = v.has('d') ? v.get('d') : 'a';
  // A value may also have been written as a number, and narrowing it to a byte would alias a
  // letter: 353 would turn into 97, which is 'a'.
  if (letter > 0xff) return Err(CommandError::InvalidFormat);
  const auto c = static_cast<uint8_t>(letter);
  const bool upper = c >= 'A' && c <= 'Z';
  d.delete_data = upper;
  switch (upper ? static_cast<uint8_t>(c - 'A' + 'a') : c) {
    case 'a':
      d.selector = Selector::all;
      break;
    case 'i':
      d.selector = Selector::id;
      d.image_id = v.get('i');
      d.placement_id = v.get('p');
      break;
    case 'n':
      d.selector = Selector::newest;
      d.image_number = v.get('I');
      d.placement_id = v.get('p');
      break;
    case 'c':
      d.selector = Selector::intersect_cursor;
      break;
    case 'f':
      d.selector = Selector::animation_frames;
      break;
    case 'p':
      d.selector = Selector::intersect_cell;
      d.x = v.get('x');
      d.y = v.get('y');
      break;
    case 'q':
      d.selector = Selector::intersect_cell_z;
      d.x = v.get('x');
      d.y = v.get('y');
      d.z = v.getSigned('z');
      break;
    case 'r':
      d.selector = Selector::range;
      // Both bounds must be given, and in order: x=3,y=3 is a range of one, x=5,y=3 is refused.
      if (!v.has('x') || !v.has('y')) return Err(CommandError::InvalidFormat);
      d.first = v.get('x');
      d.last = v.get('y');
      if (d.first > d.last) return Err(CommandError::InvalidFormat);
      break;
    case 'x':
      d.selector = Selector::column;
      d.x = v.get('x');
      break;
    case 'y':
      d.selector = Selector::row;
      d.y = v.get('y');
      break;
    case 'z':
      d.selector = Selector::z;
      d.z = v.getSigned('z');
      break;
    default:
      return Err(CommandError::InvalidFormat);
  }
  return d;
}

namespace {

// Builds the control record of `action` into `control`.
Result<void, CommandError> parseControl(Command::Action action, const Values& v,
                                        Command::Control& control) {
  using Action = Command::Action;
  // The meaning of a key depends on the action: 's' is the width of a transmission but the state
  // of an animation control, and 'X' is an offset for a display but the mode of an animation
  // frame. The animation records are filled by position, so the arguments must follow the order of
  // their fields.
  switch (action) {
    case Action::query:
    // A query yields the same record type as a transmission, so only the command's `action` tells
    // the two apart.
    case Action::transmit: {
      auto t = Transmission::parse(v);
      if (!t) return Err(t.error());
      control.emplace<Transmission>(*t);
      return ok();
    }
    // Both records are read from the same values, so the image id, image number and placement id
    // end up in each of them. Nothing is stored in `control` unless both parse.
    case Action::transmit_and_display: {
      auto t = Transmission::parse(v);
      if (!t) return Err(t.error());
      auto d = Display::parse(v);
      if (!d) return Err(d.error());
      control.emplace<TransmitAndDisplay>(TransmitAndDisplay{*t, *d});
      return ok();
    }
    case Action::display: {
      auto d = Display::parse(v);
      if (!d) return Err(d.error());
      control.emplace<Display>(*d);
      return ok();
    }
    case Action::delete_: {
      auto d = Delete::parse(v);
      if (!d) return Err(d.error());
      control.emplace<Delete>(*d);
      return ok();
    }
    case Action::animation_frame: {
      auto mode = zeroOrOne(v, 'X');
      if (!mode) return Err(mode.error());
      control.emplace<AnimationFrame>(AnimationFrame{v.get('x'), v.get('y'), v.get('c'), v.get('r'),
                                                     v.getSigned('z'), *mode, v.get('Y')});
      return ok();
    }
    case Action::animation_control: {
      // Checked before the cast below, which would otherwise cut 256 down to 0.
      if (v.get('s') > 3) return Err(CommandError::InvalidFormat);
      control.emplace<AnimationControl>(AnimationControl{
          static_cast<uint8_t>(v.get('s')), v.get('r'), v.getSigned('z'), v.get('c'), v.get('v')});
      return ok();
    }
    case Action::animation_compose: {
      auto mode = zeroOrOne(v, 'C');
      if (!mode) return Err(mode.error());
      control.emplace<AnimationCompose>(AnimationCompose{v.get('c'), v.get('r'), v.get('x'),
                                                         v.get('y'), v.get('w'), v.get('h'),
                                                         v.get('X'), v.get('Y'), *mode});
      return ok();
    }
  }
  // Reached only with an action outside the enum, for which no record was built.
  return Err(CommandError::InvalidFormat);
}

// Maps the letter in 'a' to an action; a command without one is a plain transmission. Case matters
// here: 't' only transmits, 'T' also displays.
Result<Command::Action, CommandError> parseAction(const Values& v) {
  using Action = Command::Action;
  if (!v.has('a')) return Action::transmit;
  switch (v.get('a')) {
    case 'q':
      return Action::query;
    case 't':
      return Action::transmit;
    case 'T':
      return Action::transmit_and_display;
    case 'p':
      return Action::display;
    case 'd':
      return Action::delete_;
    case 'f':
      return Action::animation_frame;
    case 'a':
      return Action::animation_control;
    case 'c':
      return Action::animation_compose;
    default:
      return Err(CommandError::InvalidFormat);
  }
}

}  // namespace

// Finds the transmission whether it stands alone or is half of a transmit-and-display, so callers
// need not know which; null for the other records. The pointer leads into `control` and is good
// only while that record stays in place.
const Transmission* Command::transmission() const {
  if (const auto* t = std::get_if<Transmission>(&control)) return t;
  if (const auto* td = std::get_if<TransmitAndDisplay>(&control)) return &td->transmission;
  return nullptr;
}

// The counterpart of transmission() for the display half, with the same limits on the pointer.
const Display* Command::display() const {
  if (const auto* d = std::get_if<Display>(&control)) return d;
  if (const auto* td = std::get_if<TransmitAndDisplay>(&control)) return &td->display;
  return nullptr;
}

// Adds a byte to the buffer that keys and values share. When it is full the text gathered so far
// is thrown away and false is returned, and feed moves to a skipping state rather than reporting
// an error.
bool CommandParser::append(uint8_t byte) {
  if (value_len_ == kValueCapacity) {
    value_len_ = 0;
    return false;
  }
  value_buf_[value_len_++] = byte;
  return true;
}

// Advances the state machine by one byte. For "a=T,i=7;QUJD" it reads key 'a', stores 'T' at the
// ',', stores 7 under 'i' at the ';', and takes the remaining four bytes as payload. Payload bytes
// are kept as they come; decoding waits for complete.
Result<void, CommandError> CommandParser::feed(uint8_t byte) {
  switch (state_) {
    case State::reading_key:
      if (byte == ';') {
        // A ';' where a key was expected begins the payload, and any half-read key is dropped.
        value_len_ = 0;
        state_ = State::reading_payload;
      } else if (byte == '=') {
        // Only a key of exactly one byte is stored; an empty or longer one has its value skipped.
        if (value_len_ == 1) {
          current_key_ = value_buf_[0];
          state_ = State::reading_value;
        } else {
          state_ = State::skipping_value;
        }
        // The buffer held the key until now and must be empty before the value goes into it.
        value_len_ = 0;
      } else if (!append(byte)) {
        state_ = State::skipping_key;
      }
      return ok();
    case State::skipping_key:
      if (byte == '=') state_ = State::skipping_value;
      return ok();
    case State::reading_value:
      if (byte == ',') return finishValue(State::reading_key);
      if (byte == ';') return finishValue(State::reading_payload);
      if (!append(byte)) state_ = State::skipping_value;
      return ok();
    case State::skipping_value:
      if (byte == ',')
        state_ = State::skipping_key;
      else if (byte == ';')
        state_ = State::reading_payload;
      return ok();
    case State::reading_payload:
      // The limit counts encoded bytes, before base64 decoding, and is tested before the byte is
      // added, so the payload never grows past it.
      if (payload_.size() >= max_payload_) return Err(CommandError::PayloadTooLarge);
      if (!payload_.push(byte)) return Err(CommandError::OutOfMemory);
      return ok();
  }
  return ok();
}

// Stores the value just read under `current_key_` and moves on to `next`. On an error nothing is
// stored and the state stays unchanged.
Result<void, CommandError> CommandParser::finishValue(State next) {
  const std::span<const uint8_t> text(value_buf_.data(), value_len_);
  uint32_t value = 0;
  // A single byte that is no digit is kept as its character code, so "t=d" stores 100. A single
  // digit is a number: "m=1" stores 1, not 49. Empty text falls through to parseNumber, which
  // refuses it.
  if (value_len_ == 1 && !isDigit(value_buf_[0])) {
    value = value_buf_[0];
  } else {
    // The key alone decides the sign, because the action may not have been read yet. A negative
    // number is stored as its 32-bit pattern and read back with getSigned.
    const bool is_signed = current_key_ == 'H' || current_key_ == 'V' || current_key_ == 'z';
    auto n = parseNumber(text, is_signed);
    if (!n) return Err(n.error());
    value = *n;
  }
  values_.put(current_key_, value);
  value_len_ = 0;
  state_ = next;
  return ok();
}

// Ends the input and builds the command. The control part is checked before the payload is
// decoded, so a bad key value is reported ahead of bad base64.
Result<Command, CommandError> CommandParser::complete() {
  switch (state_) {
    case State::reading_key:
    case State::skipping_key:
      // The control part stopped where a key was still due, as with empty input or "a=d,".
      return Err(CommandError::InvalidFormat);
    case State::reading_value:
      // A command without payload may leave out the ';': in "a=d" the last value is still in the
      // buffer and has to be stored before the action is looked up.
      if (auto r = finishValue(State::reading_payload); !r) return Err(r.error());
      break;
    case State::skipping_value:
    case State::reading_payload:
      break;
  }

  Command cmd;
  auto action = parseAction(values_);
  if (!action) return Err(action.error());
  cmd.action = *action;
  if (auto r = parseControl(cmd.action, values_, cmd.control); !r) return Err(r.error());
  if (values_.get('q') > 2) return Err(CommandError::InvalidFormat);
  cmd.quiet = static_cast<uint8_t>(values_.get('q'));

  if (!payload_.empty()) {
    // In place: the decoded bytes never pass the text they come from.
    const ptrdiff_t n = simd::base64Decode(payload_.data(), payload_.size(), payload_.data());
    if (n < 0) {
      kLog.warn("failed to decode base64 payload data: {}", Base64Error::Base64Invalid);
      return Err(CommandError::InvalidData);
    }
    // Base64 turns four characters into three bytes, so the tail still holds encoded text and must
    // be cut off before the buffer moves into the command.
    payload_.truncate(static_cast<size_t>(n));
    cmd.payload = std::move(payload_);
  }
  return cmd;
}

// Writes the reply into `out` and returns its length. Image 7 with placement 3 and the message
// "OK" gives ESC "_Gi=7,p=3;OK" ESC "\". On NoSpaceLeft `out` may already hold some pieces, and
// these must not be sent.
Result<size_t, Response::EncodeError> Response::encode(std::span<uint8_t> out) const {
  size_t len = 0;
  bool failed = false;
  auto put = [&](std::string_view s) {
    // `len` never exceeds the size of `out`, so the subtraction cannot wrap. A piece is written
    // whole or not at all.
    if (s.size() > out.size() - len) {
      failed = true;
      return;
    }
    for (char c : s)
      out[len++] = static_cast<uint8_t>(c);
  };
  auto number = [&](uint32_t v) {
    // Ten digits hold the largest 32-bit value, 4294967295. They come out last digit first and are
    // turned round below.
    char tmp[10];
    size_t n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    char digits[10];
    for (size_t i = 0; i < n; ++i)
      digits[i] = tmp[n - 1 - i];
    put(std::string_view(digits, n));
  };

  put("\x1b_G");
  bool any = false;
  const std::pair<std::string_view, uint32_t> ids[] = {
      {"i=", image_id}, {"I=", image_number}, {"p=", placement_id}};
  for (const auto& [key, value] : ids) {
    // Zero stands for an id that is not set. `any` rather than the loop position decides on the
    // comma, since the first ids may be left out.
    if (value == 0) continue;
    if (any) put(",");
    put(key);
    number(value);
    any = true;
  }
  put(";");
  put(message);
  put("\x1b\\");
  if (failed) return Err(EncodeError::NoSpaceLeft);
  return len;
}

}  // namespace nuvix::terminal::kitty
