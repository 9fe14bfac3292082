// The pending push device token: lowercase hexadecimal text in the user defaults under
// "apns_device_token" (the app's settings file, mode 0600). The app delegate writes it
// when a registration succeeds; the terminal bridge reads it after every connection and
// uploads it. Nothing is cached: every read and write goes to the store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace velmoterm::shell {

class APNsTokenStore {
 public:
  static constexpr std::string_view key = "apns_device_token";

  explicit APNsTokenStore(platform::defaults::UserDefaults& defaults) : defaults_(defaults) {}

  // The stored text; none when nothing (or something other than a text) is stored.
  std::optional<std::string> pendingToken() const;
  // Stores the text (an empty one too), or removes the entry for none. False when the
  // store could not be written (logged).
  bool setPendingToken(const std::optional<std::string>& token);

 private:
  platform::defaults::UserDefaults& defaults_;
};

// Each byte as two lowercase hexadecimal digits, in order, without separators.
std::string deviceTokenHex(std::span<const uint8_t> token);

}  // namespace velmoterm::shell
