// A page held compact: the content of its block as a byte string whose size follows what
// the rows hold, so that history nobody looks at does not keep a whole block.
//
// The Page structure (its capacity, row count and the bookkeeping of its sets) stays as it
// was; only the bytes of the block are encoded. Decoding into any block of the page's
// length gives back every byte that means something: row headers (their flags and which
// cells they own), the cells of every row that has a header, and the style, grapheme and
// hyperlink regions. Offsets inside the block are therefore unchanged, and the page reads
// exactly as before.
//
// The form, in order (numbers as LEB128 varints):
//   the region of styles, graphemes and hyperlinks, as runs: zero bytes, then literal ones
//   for each row with a header: its flags (header bits 32-63) and which cell block it owns
//   (the difference from its own index, zigzagged)
//   for each such row: the number of cells up to its last non-zero one (two bytes, low
//   first), then, when there are any, either kind 0 and one byte per cell (text of U+0001-U+007F or
//   blanks, nothing else) or kind 1 and runs of cells that share every bit but their content: the
//   run's length, those bits (the content tag, width, protection and link first, then the
//   style, then the rest), and each cell's content. A run whose length is zero is one of wide
//   cells each followed by the spacer tail it implies (its style, protection, link and other
//   bits, no content): the number of pairs, the wide cells' shared bits, and each one's content.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "datastruct/result.h"
#include "terminal/page/page.h"

namespace nuvix::terminal::page {

// Which code takes the rows apart: the fastest this processor runs (AVX-512 where it has
// it), or the portable code. Both write the same bytes.
enum class CompactCode : uint8_t { best, portable };
// Whether `best` is other code than `portable` on this processor.
bool compactRowsVectorised();

// Encodes `p`'s block into `out` (its earlier bytes replaced; its capacity reused).
// False when the page has a row layout the form does not hold (a row header whose cells
// are not one of the page's cell blocks), or `out` cannot grow; `out` is then unspecified
// and the page untouched.
bool encodeCompact(const Page& p, std::vector<uint8_t>& out, CompactCode code = CompactCode::best);

// Writes the content `bytes` holds into `p`'s block: `p` is the structure the page had
// when it was encoded, its `memory` a block of `memory_len` bytes whose earlier bytes do
// not matter. `zeroed`: the block is fresh from the operating system. CompactCorrupt when
// the bytes are not a form `p` can take (the block is then unspecified).
Result<void, Error> decodeCompact(std::span<const uint8_t> bytes, Page& p, bool zeroed);

}  // namespace nuvix::terminal::page
