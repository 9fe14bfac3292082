// Counting in key terms: user-perceived characters (extended grapheme clusters) and
// words (non-empty runs between Unicode white space). Internal to the library.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoterm::transcription {

struct TermSize {
  size_t characters = 0;
  size_t words = 0;
};

// Text that is not UTF-8 counts one character per ill-formed byte.
TermSize measureTerm(std::string_view utf8);

}  // namespace velmoterm::transcription
