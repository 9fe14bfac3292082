/*
 * Checks the structure of an envelope in one forward pass. scan() keeps a single position in the
 * text: it reads the envelope's header line, then takes an item header and its payload in turn
 * until the text is used up. The first malformed piece ends the pass with an error; otherwise the
 * result is the number of items and whether one is an event. Payloads are stepped over, not
 * parsed.
 */
#include "crash/envelope.h"

#include "crash/json.h"

namespace nuvix::crash::envelope {
namespace {

// The index is the ItemType value, used in both directions by itemType() and enumName(), so the
// order must match the enum.
constexpr std::string_view kTypeNames[] = {
    "unknown", "event",       "transaction",   "attachment",    "session",      "sessions",
    "statsd",  "metric_meta", "user_feedback", "client_report", "replay_event", "replay_recording",
    "profile", "check_in",
};

// The line at `pos` without its line feed, or false when it is longer than kMaxLine.
bool line(std::string_view text, size_t pos, std::string_view* out, size_t* next) {
  size_t end = text.find('\n', pos);
  const bool last = end == std::string_view::npos;
  if (last) end = text.size();
  // The limit does not count the line feed. A last line without one sets `next` to text.size(),
  // which ends the loop in scan().
  if (end - pos > kMaxLine) return false;
  *out = text.substr(pos, end - pos);
  *next = last ? end : end + 1;
  return true;
}

}  // namespace

ItemType itemType(std::string_view text) {
  for (size_t i = 1; i < std::size(kTypeNames); ++i)
    if (kTypeNames[i] == text) return static_cast<ItemType>(i);
  return ItemType::unknown;
}

std::string_view enumName(ItemType t) {
  const auto i = static_cast<size_t>(t);
  return i < std::size(kTypeNames) ? kTypeNames[i] : kTypeNames[0];
}

std::string_view errorName(Error e) {
  switch (e) {
    case Error::EnvelopeMalformedHeaders:
      return "EnvelopeMalformedHeaders";
    case Error::EnvelopeItemMalformedHeaders:
      return "EnvelopeItemMalformedHeaders";
    case Error::EnvelopeItemTypeMissing:
      return "EnvelopeItemTypeMissing";
    case Error::EnvelopeItemLengthMalformed:
      return "EnvelopeItemLengthMalformed";
    case Error::EnvelopeItemPayloadTooShort:
      return "EnvelopeItemPayloadTooShort";
  }
  return "EnvelopeMalformedHeaders";
}

Result<Summary, Error> scan(std::string_view text) {
  Summary summary;
  std::string_view header;
  size_t pos = 0;
  if (!line(text, 0, &header, &pos)) return Err(Error::EnvelopeItemPayloadTooShort);
  if (!json::scanObject(header, nullptr, nullptr)) return Err(Error::EnvelopeMalformedHeaders);

  while (pos < text.size()) {
    if (!line(text, pos, &header, &pos)) return Err(Error::EnvelopeItemPayloadTooShort);
    json::Member type, length;
    if (!json::scanObject(header, &type, &length)) return Err(Error::EnvelopeItemMalformedHeaders);
    if (type.kind != json::Member::Kind::string) return Err(Error::EnvelopeItemTypeMissing);
    if (length.kind != json::Member::Kind::absent && length.kind != json::Member::Kind::integer)
      return Err(Error::EnvelopeItemLengthMalformed);

    if (length.kind == json::Member::Kind::integer) {
      // Exactly `length` bytes, then a line feed (or the end of the envelope).
      if (length.integer > text.size() - pos) return Err(Error::EnvelopeItemPayloadTooShort);
      // The length was compared with the bytes left, not added to pos first, so a huge value
      // cannot wrap around. With 100 bytes of text and pos at 40, up to 60 are accepted.
      pos += length.integer;
      if (pos < text.size()) {
        if (text[pos] != '\n') return Err(Error::EnvelopeItemPayloadTooShort);
        ++pos;
      }
    } else {
      std::string_view payload;
      // An item header that ends the text leaves nothing here, which reads as an empty payload.
      if (!line(text, pos, &payload, &pos)) return Err(Error::EnvelopeItemPayloadTooShort);
    }
    ++summary.items;
    if (itemType(type.text) == ItemType::event) summary.has_event = true;
  }
  return summary;
}

}  // namespace nuvix::crash::envelope
