/*
 * Builds a default record and releases it again, and names the error codes. makeDefault creates
 * the arena first, because the bindings, palette entries and link are set up in it; the other
 * fields already have their defaults from the member initialisers. The caller of a successful
 * makeDefault owns the arena and has to call deinit.
 */
#include "config/config.h"

namespace nuvix::config {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::InvalidField:
      return "InvalidField";
    case Error::ValueRequired:
      return "ValueRequired";
    case Error::InvalidValue:
      return "InvalidValue";
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::NotImplemented:
      return "NotImplemented";
    case Error::InvalidFormat:
      return "InvalidFormat";
    case Error::InvalidAction:
      return "InvalidAction";
    case Error::InvalidCharacter:
      return "InvalidCharacter";
    case Error::Overflow:
      return "Overflow";
    case Error::MissingUnit:
      return "MissingUnit";
    case Error::TooManyArguments:
      return "TooManyArguments";
    case Error::UnclosedQuote:
      return "UnclosedQuote";
    case Error::UnfinishedEscape:
      return "UnfinishedEscape";
    case Error::IllegalEscape:
      return "IllegalEscape";
    case Error::InvalidString:
      return "InvalidString";
    case Error::Utf8CannotEncodeSurrogateHalf:
      return "Utf8CannotEncodeSurrogateHalf";
    case Error::WriteFailed:
      return "WriteFailed";
    case Error::ReadFailed:
      return "ReadFailed";
  }
  return "Unknown";
}

Result<Config, Error> Config::makeDefault(Allocator allocator) {
  Config c;
  c._arena = Arena::create(allocator);
  if (c._arena == nullptr) return Err(Error::OutOfMemory);
  auto fail = [&c](Error e) -> Result<Config, Error> {
    // What the steps before the failure allocated lies in the arena, so this one call releases it
    // all.
    c.deinit();
    return Err(e);
  };
  if (auto r = initKeybinds(*c._arena, c.keybind); !r) return fail(r.error());
  if (auto r = initCommands(*c._arena, c.command_palette_entry); !r) return fail(r.error());
  if (auto r = appendDefaultLink(*c._arena, c.link); !r) return fail(r.error());
  return c;
}

void Config::deinit() {
  Arena::destroy(_arena);
  // A second deinit on this record then does nothing, as Arena::destroy returns at once on null.
  // Another copy of the record would still hold the old pointer.
  _arena = nullptr;
}

}  // namespace nuvix::config
