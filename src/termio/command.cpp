/*
 * Builds an owned command from a configuration value or a text and turns it into arguments on
 * demand. A direct command already holds its arguments; a shell command keeps one text, which
 * splitWords cuts anew on each arguments() call. from() and arguments() turn std::bad_alloc into
 * OutOfMemory, while the makers and splitWords let it through.
 */
#include "termio/command.h"

#include <new>

namespace nuvix::termio {

Command Command::makeShell(std::string_view text) {
  Command c;
  c.tag = Tag::shell;
  c.shell = std::string(text);
  return c;
}

Command Command::makeDirect(std::vector<std::string> args) {
  Command c;
  c.tag = Tag::direct;
  c.args = std::move(args);
  return c;
}

Result<Command, Error> Command::from(const config::Command& command) {
  try {
    if (command.tag == config::Command::Tag::shell) return makeShell(command.shell);
    std::vector<std::string> args;
    for (std::string_view a : command.args)
      args.emplace_back(a);
    return makeDirect(std::move(args));
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

Result<std::vector<std::string>, Error> Command::arguments() const {
  try {
    return tag == Tag::direct ? args : splitWords(shell);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
}

std::vector<std::string> splitWords(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') {
        ++n;
        ++i;
      }
      in_word = true;
      if (i < text.size() && text[i] == '"') {
        // Three backslashes before a quote add one backslash and a literal quote; two add one
        // backslash, and the quote opens or closes a group.
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      // Starts a word even when nothing stands between the quotes, so "" gives an empty argument.
      in_word = true;
      ++i;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before reuse.
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    word += c;
    in_word = true;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace nuvix::termio
