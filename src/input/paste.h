// Pasting text into the terminal: whether a paste is safe to send without asking the
// user, and the bytes that are sent.
//
//   if (protection && !confirmed && !paste::isSafe(data, bracketed, bracketed_safe))
//     return ask the user;
//   char buf[38];
//   ByteWriter scratch(buf, allocator);
//   auto pieces = paste::encode(data, bracketed, scratch);
//   for (std::string_view p : *pieces) if (!p.empty()) send(p);
#pragma once

#include <array>
#include <string_view>

#include "datastruct/result.h"
#include "input/byte_writer.h"

namespace nuvix::input::paste {

// Bracketed paste (DEC mode 2004) wraps the text in these.
inline constexpr std::string_view kStart = "\x1b[200~";
inline constexpr std::string_view kEnd = "\x1b[201~";

// A paste is unsafe when it could run a command the user did not see: outside
// bracketed paste (or when bracketed pastes are not trusted) any line ending, a line
// feed or a carriage return, ends a command line; in every mode the bracket end would
// let the rest of the text out of the bracket.
bool isSafe(std::string_view data, bool bracketed, bool bracketed_safe);

// The pieces to send, in order; empty pieces are not sent.
using Pieces = std::array<std::string_view, 3>;

// Bracketed: the start, the data unchanged and the end. Otherwise the data with its line
// endings as the Enter key sends them: CR LF and a lone LF each become one CR. Only a
// conversion is written to `scratch` (a caller's buffer, growing when it can); the
// pieces point into `data` and `scratch`, so both must outlive them. An empty paste has
// no pieces.
Result<Pieces, WriteError> encode(std::string_view data, bool bracketed, ByteWriter& scratch);

}  // namespace nuvix::input::paste
