// The dictation's built-in texts for the speech service, kept in resources/dictation/:
// the words to recognise (one a line) and the instructions.
#pragma once

#include "input/dictation_transcriber.h"

namespace velmoterm::input {

DictationParameters builtInDictationParameters();

}  // namespace velmoterm::input
