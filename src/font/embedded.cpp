// The font files are pulled into read-only data by the assembler (.incbin), so the build
// neither generates nor compiles large byte arrays. The symbols are hidden: the library's
// code reaches them directly, position-independent, and they are not exported.
#include "font/embedded.h"

#define NUVIX_EMBED(name, path)                         \
  asm(".pushsection .rodata\n"                          \
      ".balign 16\n"                                    \
      ".hidden nuvix_font_" #name                       \
      "_start\n"                                        \
      ".hidden nuvix_font_" #name                       \
      "_end\n"                                          \
      "nuvix_font_" #name                               \
      "_start:\n"                                       \
      ".incbin \"" path                                 \
      "\"\n"                                            \
      "nuvix_font_" #name                               \
      "_end:\n"                                         \
      ".byte 0\n"                                       \
      ".popsection\n");                                 \
  extern "C" const uint8_t nuvix_font_##name##_start[]; \
  extern "C" const uint8_t nuvix_font_##name##_end[];

NUVIX_EMBED(regular, NUVIX_FONT_REGULAR)
NUVIX_EMBED(bold, NUVIX_FONT_BOLD)
NUVIX_EMBED(italic, NUVIX_FONT_ITALIC)
NUVIX_EMBED(bold_italic, NUVIX_FONT_BOLD_ITALIC)
NUVIX_EMBED(symbols, NUVIX_FONT_SYMBOLS)

namespace nuvix::font::embedded {
namespace {
std::span<const uint8_t> between(const uint8_t* start, const uint8_t* end) {
  return {start, static_cast<size_t>(end - start)};
}
}  // namespace

std::span<const uint8_t> regular() {
  return between(nuvix_font_regular_start, nuvix_font_regular_end);
}
std::span<const uint8_t> bold() {
  return between(nuvix_font_bold_start, nuvix_font_bold_end);
}
std::span<const uint8_t> bold_italic() {
  return between(nuvix_font_bold_italic_start, nuvix_font_bold_italic_end);
}
std::span<const uint8_t> italic() {
  return between(nuvix_font_italic_start, nuvix_font_italic_end);
}
std::span<const uint8_t> symbols() {
  return between(nuvix_font_symbols_start, nuvix_font_symbols_end);
}

}  // namespace nuvix::font::embedded
