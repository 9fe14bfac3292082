/*
 * Decides whether a server's host key equals the configured one, and whether to offer public-key
 * authentication. The check decodes the presented key, parses the setting, and accepts only when
 * type and bytes agree; otherwise it returns why not. Both keys go through the same strict base64
 * decoder, so raw blobs are compared rather than texts. The authentication side depends on one
 * flag that lets a single offer through.
 */
#include "ssh/auth.h"

#include <sodium.h>

#include <cstring>

#include "ssh/ssh_log.h"

namespace velmoterm::ssh {
namespace {
constexpr SessionLog kLog;
}

std::string_view errorName(HostKeyRejection r) {
  switch (r) {
    case HostKeyRejection::NotConfigured:
      return "NotConfigured";
    case HostKeyRejection::Unreadable:
      return "Unreadable";
    case HostKeyRejection::Mismatch:
      return "Mismatch";
  }
  return "Mismatch";
}

std::string_view describe(HostKeyRejection r) {
  switch (r) {
    case HostKeyRejection::NotConfigured:
      return "not configured";
    case HostKeyRejection::Unreadable:
      return "unreadable";
    case HostKeyRejection::Mismatch:
      return "mismatch";
  }
  return "mismatch";
}

bool decodeBase64Strict(std::string_view text, std::string& out) {
  // Room for any input: 3 bytes per full group of 4 characters plus 3 for a partial one, so 10
  // characters get 2 * 3 + 3 = 9.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // The null argument means that no characters are skipped. Decoding can stop early and still
  // report success, so the end pointer must also have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

std::string encodeBase64(std::string_view bytes) {
  // The length counts a terminating NUL, which the resize below removes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

nuvix::Result<KnownHostKey, HostKeyRejection> KnownHostKeyDelegate::parse(
    std::string_view setting) {
  if (setting.empty()) return nuvix::Err(HostKeyRejection::NotConfigured);
  const size_t blank = setting.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank + 1 == setting.size() ||
      setting.find(' ', blank + 1) != std::string_view::npos) {
    return nuvix::Err(HostKeyRejection::Unreadable);
  }
  KnownHostKey key;
  key.type = std::string(setting.substr(0, blank));
  if (!decodeBase64Strict(setting.substr(blank + 1), key.blob) || key.blob.empty()) {
    return nuvix::Err(HostKeyRejection::Unreadable);
  }
  return key;
}

std::string KnownHostKeyDelegate::blobType(std::string_view blob) {
  if (blob.size() < 4) return {};
  // Big-endian length: the bytes 00 00 00 0b give 11. The uint8_t casts keep bytes from 0x80 up
  // from being sign-extended.
  const uint32_t len = (uint32_t(uint8_t(blob[0])) << 24) | (uint32_t(uint8_t(blob[1])) << 16) |
                       (uint32_t(uint8_t(blob[2])) << 8) | uint32_t(uint8_t(blob[3]));
  if (len > blob.size() - 4) return {};
  return std::string(blob.substr(4, len));
}

nuvix::Result<void, HostKeyRejection> KnownHostKeyDelegate::check(
    std::string_view setting, std::string_view presented_base64) {
  std::string presented_blob;
  // Decoded before the setting is parsed, so that a refusal over a missing or unreadable setting
  // can still log the presented type.
  const bool presented_ok = decodeBase64Strict(presented_base64, presented_blob);
  const std::string presented_type = presented_ok ? blobType(presented_blob) : std::string();
  auto configured = parse(setting);
  // A presented key that does not decode, or has no type, also ends as a mismatch.
  HostKeyRejection cause = HostKeyRejection::Mismatch;
  if (!configured) {
    cause = configured.error();
  } else if (presented_ok && !presented_type.empty() && configured->type == presented_type &&
             configured->blob == presented_blob) {
    kLog.info("host key verified type={}", presented_type);
    return nuvix::ok();
  }
  kLog.err("host key rejected: {}; server presented {} {}", describe(cause),
           Escaped{presented_type, 64}, Escaped{presented_base64, 2048});
  return nuvix::Err(cause);
}

bool FixedPrivateKeyAuthDelegate::nextOffer(const char* methods) {
  const bool allows_publickey =
      methods == nullptr || std::string_view(methods).find("publickey") != std::string_view::npos;
  // The flag is never cleared, so a second call returns false even if the server still lists
  // publickey.
  if (allows_publickey && !has_offered_) {
    has_offered_ = true;
    kLog.info("offering public key auth for user={}", Escaped{username_});
    return true;
  }
  kLog.info("no further auth offers; methods={}", Escaped{methods == nullptr ? "" : methods});
  return false;
}

}  // namespace velmoterm::ssh
