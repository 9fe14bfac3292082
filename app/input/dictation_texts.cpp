/*
 * Builds the dictation's word list and instructions from two byte arrays linked into the program,
 * skipping empty lines between words.
 */
#include "input/dictation_texts.h"

#include <string_view>

namespace velmoterm::input {

// Generated at configure time from resources/dictation/.
extern const unsigned char kDictationVocabularyText[];
extern const unsigned long kDictationVocabularySize;
extern const unsigned char kDictationInstructionsText[];
extern const unsigned long kDictationInstructionsSize;

DictationParameters builtInDictationParameters() {
  DictationParameters out;
  std::string_view words(reinterpret_cast<const char*>(kDictationVocabularyText),
                         kDictationVocabularySize);
  while (!words.empty()) {
    const size_t end = words.find('\n');
    const std::string_view word = words.substr(0, end);
    if (!word.empty()) out.customVocabulary.emplace_back(word);
    // A last line without a newline has been added by now. Going on would make end + 1 wrap to 0,
    // remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
  std::string_view instructions(reinterpret_cast<const char*>(kDictationInstructionsText),
                                kDictationInstructionsSize);
  // Only line ends at the very end go; those between the instructions' lines stay.
  while (!instructions.empty() && instructions.back() == '\n')
    instructions.remove_suffix(1);
  out.instructions = std::string(instructions);
  return out;
}

}  // namespace velmoterm::input
