// The two decisions of a connection's setup: whether the server's host key is the
// configured one, and which user authentication to offer (one public-key offer, no other).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datastruct/result.h"

namespace velmoterm::ssh {

enum class HostKeyRejection : uint8_t { NotConfigured, Unreadable, Mismatch };
std::string_view errorName(HostKeyRejection r);
// "not configured", "unreadable", "mismatch".
std::string_view describe(HostKeyRejection r);

// The known host key setting split into its type name and decoded blob.
struct KnownHostKey {
  std::string type;
  std::string blob;
};

class KnownHostKeyDelegate {
 public:
  // "type base64": exactly one blank, non-empty text on both sides, strict standard base64.
  static nuvix::Result<KnownHostKey, HostKeyRejection> parse(std::string_view setting);
  // The type name inside an RFC 4253 public-key blob (its first string), or empty.
  static std::string blobType(std::string_view blob);
  // Accepts the presented key (its blob, as base64) only when its type and bytes equal the
  // configured key's; logs the outcome, with the presented key in the setting's one-line
  // form when it is refused.
  static nuvix::Result<void, HostKeyRejection> check(std::string_view setting,
                                                     std::string_view presented_base64);
};

// One "publickey" offer per connection, and nothing else.
class FixedPrivateKeyAuthDelegate {
 public:
  explicit FixedPrivateKeyAuthDelegate(std::string username) : username_(std::move(username)) {}

  // Asked each time the next authentication request is needed, with the methods the server
  // still allows ("publickey,password"); the first call, before the server has named any,
  // passes nullptr for the full set. True: offer the public key now.
  bool nextOffer(const char* methods);
  bool hasOffered() const { return has_offered_; }

 private:
  std::string username_;
  bool has_offered_ = false;
};

// Strict standard base64 (padding required, nothing ignored); false when it does not decode.
bool decodeBase64Strict(std::string_view text, std::string& out);
std::string encodeBase64(std::string_view bytes);

}  // namespace velmoterm::ssh
