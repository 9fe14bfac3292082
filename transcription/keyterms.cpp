#include "transcription/keyterms.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace velmoterm::transcription {

namespace {

bool isWhitespaceAt(std::string_view text, size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

TermSize measureTerm(std::string_view text) {
  TermSize size;
  if (text.empty()) return size;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> text_owner(ut, &utext_close);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it_owner(it, &ubrk_close);
  if (U_FAILURE(status)) {
    // No break iterator: count bytes, which is never fewer than the characters.
    size.characters = text.size();
  } else {
    ubrk_setUText(it, ut, &status);
  }
  // A character is white space when its first code point is; a word starts at a
  // character that is not white space after one that is (or at the start).
  bool in_word = false;
  const auto visit = [&](size_t at) {
    const bool space = isWhitespaceAt(text, at);
    if (!space && !in_word) ++size.words;
    in_word = !space;
  };
  if (U_FAILURE(status)) {
    for (size_t at = 0; at < text.size(); ++at)
      visit(at);
    return size;
  }
  for (int32_t start = ubrk_first(it); start != UBRK_DONE;) {
    const int32_t end = ubrk_next(it);
    if (end == UBRK_DONE) break;
    ++size.characters;
    visit(static_cast<size_t>(start));
    start = end;
  }
  return size;
}

}  // namespace velmoterm::transcription
