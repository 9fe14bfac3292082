// Texts of keys: their first scalar, whether they begin with a letter, their upper case.
// The keys' faces and the bytes a key sends read them here, so both agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoterm::keyboard {

// The first scalar of well-formed UTF-8; none for empty or ill-formed text.
std::optional<char32_t> firstScalar(std::string_view text);

// Whether the text's first scalar is a letter (any script); false for empty text.
bool beginsWithLetter(std::string_view text);

// `text` upper-cased with the full Unicode case mapping of the root locale (ß becomes
// SS); ill-formed UTF-8 passes through as it is.
std::string upperCased(std::string_view text);

}  // namespace velmoterm::keyboard
