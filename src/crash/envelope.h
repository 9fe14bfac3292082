// Crash envelopes: the files the crash capture writes.
//
// An envelope is a header line holding one JSON object, then items: each a header line
// holding one JSON object with a "type" string and an optional "length", then its
// payload (exactly "length" bytes followed by a line feed, or the rest of the line
// without a length). Only envelopes that carry an "event" item are kept.
//
// Everything here works on a caller's buffer without allocating, so the crash handler
// can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::crash::envelope {

enum class ItemType : uint8_t {
  unknown,
  event,
  transaction,
  attachment,
  session,
  sessions,
  statsd,
  metric_meta,
  user_feedback,
  client_report,
  replay_event,
  replay_recording,
  profile,
  check_in,
};
// The type a "type" text names; texts not in the list are `unknown`.
ItemType itemType(std::string_view text);
std::string_view enumName(ItemType t);

enum class Error : uint8_t {
  EnvelopeMalformedHeaders,
  EnvelopeItemMalformedHeaders,
  EnvelopeItemTypeMissing,
  EnvelopeItemLengthMalformed,
  EnvelopeItemPayloadTooShort,
};
std::string_view errorName(Error e);

// The longest line read.
inline constexpr size_t kMaxLine = 1'048'576;

struct Summary {
  uint32_t items = 0;
  bool has_event = false;
};

// Reads the envelope's structure and tells whether it carries an event.
Result<Summary, Error> scan(std::string_view text);

}  // namespace nuvix::crash::envelope
