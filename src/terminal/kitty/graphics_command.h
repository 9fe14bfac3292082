// The kitty graphics protocol's commands: the incremental parser of an APC body that
// starts with G, the typed records it produces, and the encoding of an answer.
//
//   CommandParser p(allocator);
//   for (uint8_t b : body_after_G) if (auto r = p.feed(b); !r) { /* log, drop */ }
//   auto cmd = p.complete();           // Command, or the error to log
//
// The body is "key=value,key=value;payload": keys are single bytes, values a single
// character or a decimal number (signed for H, V and z), the payload base64 text.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/kitty/byte_buffer.h"

namespace nuvix::terminal::kitty {

enum class CommandError : uint8_t {
  InvalidFormat,
  InvalidCharacter,
  Overflow,
  OutOfMemory,
  InvalidData,
  // The raw payload grew past what could ever decode to an image of the allowed size.
  PayloadTooLarge,
};
std::string_view errorName(CommandError e);

// The largest image, in bytes, that loading accepts (400 MiB). The payload cap is the
// base64 length of that many bytes.
inline constexpr size_t kMaxImageBytes = 419'430'400;
inline constexpr size_t kMaxPayloadBytes = (kMaxImageBytes + 2) / 3 * 4;

// The longest payload one command may gather under a store limit of `store_limit` bytes:
// the base64 text of the most data any image the store accepts could arrive as. A PNG
// may take twice its decoded size (16 bits a channel, stored without compression) and
// its framing; compressed raw pixels less. Past kMaxImageBytes no image loads at all.
constexpr size_t maxPayloadFor(size_t store_limit) {
  constexpr size_t kFraming = 65'536;
  const size_t limit = store_limit < kMaxImageBytes ? store_limit : kMaxImageBytes;
  const size_t data = 2 * limit + kFraming < kMaxImageBytes ? 2 * limit + kFraming : kMaxImageBytes;
  return (data + 2) / 3 * 4;
}

// The control data of one body: each key byte maps to its last value.
class Values {
 public:
  void put(uint8_t key, uint32_t value) {
    values_[key] = value;
    present_.set(key);
  }
  bool has(uint8_t key) const { return present_.test(key); }
  // The value of `key`, 0 when absent.
  uint32_t get(uint8_t key) const { return present_.test(key) ? values_[key] : 0; }
  int32_t getSigned(uint8_t key) const { return static_cast<int32_t>(get(key)); }

 private:
  std::array<uint32_t, 256> values_{};
  std::bitset<256> present_;
};

struct Transmission {
  enum class Format : uint8_t { rgb = 0, rgba = 1, png = 2, gray_alpha = 3, gray = 4 };
  enum class Medium : uint8_t { direct = 0, file = 1, temporary_file = 2, shared_memory = 3 };
  enum class Compression : uint8_t { none = 0, zlib_deflate = 1 };

  // Bytes per pixel; 0 for png, whose pixels come from decoding.
  static constexpr uint32_t bpp(Format f) {
    switch (f) {
      case Format::gray:
        return 1;
      case Format::gray_alpha:
        return 2;
      case Format::rgb:
        return 3;
      case Format::rgba:
        return 4;
      case Format::png:
        return 0;
    }
    return 0;
  }

  uint32_t width = 0;         // s
  uint32_t height = 0;        // v
  uint32_t size = 0;          // S: bytes to read from a file or shared memory
  uint32_t offset = 0;        // O
  uint32_t image_id = 0;      // i
  uint32_t image_number = 0;  // I
  uint32_t placement_id = 0;  // p
  Format format = Format::rgba;
  Medium medium = Medium::direct;
  Compression compression = Compression::none;
  bool more_chunks = false;  // m, direct medium only

  static Result<Transmission, CommandError> parse(const Values& v);
  friend constexpr bool operator==(const Transmission&, const Transmission&) = default;
};
std::string_view enumName(Transmission::Format f);
std::string_view enumName(Transmission::Medium m);

struct Display {
  enum class CursorMovement : uint8_t { after = 0, none = 1 };

  uint32_t image_id = 0;                                   // i
  uint32_t image_number = 0;                               // I
  uint32_t placement_id = 0;                               // p
  uint32_t x = 0;                                          // x, source rectangle in image pixels
  uint32_t y = 0;                                          // y
  uint32_t width = 0;                                      // w, 0: the whole image
  uint32_t height = 0;                                     // h
  uint32_t x_offset = 0;                                   // X, pixel offset inside the first cell
  uint32_t y_offset = 0;                                   // Y
  uint32_t columns = 0;                                    // c, 0: computed
  uint32_t rows = 0;                                       // r
  uint32_t parent_id = 0;                                  // P
  uint32_t parent_placement_id = 0;                        // Q
  int32_t horizontal_offset = 0;                           // H, cells from the parent
  int32_t vertical_offset = 0;                             // V
  int32_t z = 0;                                           // z
  CursorMovement cursor_movement = CursorMovement::after;  // C
  bool virtual_placement = false;                          // U

  static Result<Display, CommandError> parse(const Values& v);
  friend constexpr bool operator==(const Display&, const Display&) = default;
};

// A delete command (key d). Lower-case selectors remove placements; upper-case ones also
// set delete_data. Parameters a selector does not use stay 0.
struct Delete {
  enum class Selector : uint8_t {
    all,
    id,
    newest,
    intersect_cursor,
    animation_frames,
    intersect_cell,
    intersect_cell_z,
    range,
    column,
    row,
    z,
  };
  Selector selector = Selector::all;
  bool delete_data = false;
  uint32_t image_id = 0;      // id
  uint32_t image_number = 0;  // newest
  uint32_t placement_id = 0;  // id, newest
  uint32_t x = 0;             // intersect_cell(_z), column
  uint32_t y = 0;             // intersect_cell(_z), row
  int32_t z = 0;              // intersect_cell_z, z
  uint32_t first = 0;         // range (x)
  uint32_t last = 0;          // range (y)

  static Result<Delete, CommandError> parse(const Values& v);
  friend constexpr bool operator==(const Delete&, const Delete&) = default;
};
std::string_view enumName(Delete::Selector s);

struct AnimationFrame {
  uint32_t x = 0, y = 0;
  uint32_t base_frame = 0;       // c
  uint32_t edit_frame = 0;       // r
  int32_t gap = 0;               // z
  uint8_t composition_mode = 0;  // X: 0 or 1
  uint32_t background = 0;       // Y
  friend constexpr bool operator==(const AnimationFrame&, const AnimationFrame&) = default;
};
struct AnimationControl {
  uint8_t state = 0;           // s: 0 to 3
  uint32_t frame = 0;          // r
  int32_t gap = 0;             // z
  uint32_t current_frame = 0;  // c
  uint32_t loops = 0;          // v
  friend constexpr bool operator==(const AnimationControl&, const AnimationControl&) = default;
};
struct AnimationCompose {
  uint32_t dest_frame = 0;       // c
  uint32_t source_frame = 0;     // r
  uint32_t x = 0, y = 0;         // x, y
  uint32_t width = 0;            // w
  uint32_t height = 0;           // h
  uint32_t dest_x = 0;           // X
  uint32_t dest_y = 0;           // Y
  uint8_t composition_mode = 0;  // C: 0 or 1
  friend constexpr bool operator==(const AnimationCompose&, const AnimationCompose&) = default;
};

struct TransmitAndDisplay {
  Transmission transmission;
  Display display;
  friend constexpr bool operator==(const TransmitAndDisplay&, const TransmitAndDisplay&) = default;
};

struct Command {
  enum class Action : uint8_t {
    query = 0,
    transmit = 1,
    transmit_and_display = 2,
    display = 3,
    delete_ = 4,
    animation_frame = 5,
    animation_control = 6,
    animation_compose = 7,
  };
  using Control = std::variant<Transmission, TransmitAndDisplay, Display, Delete, AnimationFrame,
                               AnimationControl, AnimationCompose>;

  Action action = Action::transmit;
  Control control;
  uint8_t quiet = 0;   // 0 answer everything, 1 no OK answers, 2 no answers
  ByteBuffer payload;  // decoded; empty without allocation when the body had none

  // The Transmission of query, transmit and transmit_and_display; else nullptr.
  const Transmission* transmission() const;
  // The Display of display and transmit_and_display; else nullptr.
  const Display* display() const;
};
std::string_view enumName(Command::Action a);

// One APC body being received. Control values are read into an inline buffer; only the
// payload allocates.
class CommandParser {
 public:
  enum class State : uint8_t {
    reading_key = 0,
    skipping_key = 1,
    reading_value = 2,
    skipping_value = 3,
    reading_payload = 4,
  };

  explicit CommandParser(Allocator allocator, size_t max_payload = kMaxPayloadBytes)
      : payload_(allocator), max_payload_(max_payload) {}

  // One byte of the body after the leading G. An error abandons the parser.
  Result<void, CommandError> feed(uint8_t byte);
  // The command of the bytes fed so far; the payload moves into it.
  Result<Command, CommandError> complete();

  State state() const { return state_; }
  const Values& values() const { return values_; }

 private:
  static constexpr size_t kValueCapacity = 11;  // "-2147483648"

  // Appends to the key or value buffer; false (buffer dropped) when it would overflow.
  bool append(uint8_t byte);
  Result<void, CommandError> finishValue(State next);

  Values values_;
  ByteBuffer payload_;
  size_t max_payload_;
  std::array<uint8_t, kValueCapacity> value_buf_{};
  uint8_t value_len_ = 0;
  uint8_t current_key_ = 0;
  State state_ = State::reading_key;
};

// The answer to a command: ESC _ G, the non-zero ids, ';', the message, ESC \.
struct Response {
  std::string_view message = "OK";  // static text
  uint32_t image_id = 0;
  uint32_t image_number = 0;
  uint32_t placement_id = 0;

  enum class EncodeError : uint8_t { NoSpaceLeft };
  // Writes the answer into `out` and returns its length.
  Result<size_t, EncodeError> encode(std::span<uint8_t> out) const;
};
std::string_view errorName(Response::EncodeError e);

}  // namespace nuvix::terminal::kitty
