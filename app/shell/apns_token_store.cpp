/*
 * Reads and writes one text entry in the user defaults and turns raw token bytes into the text
 * kept there. Absence, a value of another type and a failed write are reported through return
 * values.
 */
#include "shell/apns_token_store.h"

#include "runtime/velmo_log.h"

namespace velmoterm::shell {

using platform::log::pub;
using runtime::VelmoLog;

std::optional<std::string> APNsTokenStore::pendingToken() const {
  const std::optional<platform::defaults::Value> value = defaults_.object(key);
  if (!value) return std::nullopt;
  // The store can hold several types under a key; get_if gives null for a value that is not text
  // instead of throwing.
  if (const std::string* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

bool APNsTokenStore::setPendingToken(const std::optional<std::string>& token) {
  // One call serves both cases: a token is written, none removes the entry. An empty result means
  // success.
  const std::optional<platform::defaults::WriteError> error =
      token ? defaults_.set(key, *token) : defaults_.remove(key);
  if (error) {
    VelmoLog::app.error("failed to store the push device token: {}",
                        pub(platform::defaults::errorName(*error)));
  }
  return !error;
}

std::string deviceTokenHex(std::span<const uint8_t> token) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(token.size() * 2);
  for (uint8_t byte : token) {
    // High half first, and leading zeros are kept: 0x0a becomes "0a".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace velmoterm::shell
