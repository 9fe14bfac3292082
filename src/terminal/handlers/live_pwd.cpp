// OSC 7: the working directory a shell reports as a file:// or kitty-shell-cwd:// URL.
// The report is accepted only for this machine; the path is informational (nothing is
// opened because of it), so it must be absolute and free of control bytes.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "os/uri.h"
#include "terminal/handlers/live.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};

// Reasons for turning a report down; in this code they end up in log lines and do not reach the
// caller of reportPwd.
enum class UriError : uint8_t {
  InvalidFormat,
  UnexpectedCharacter,
  InvalidPort,
  InvalidMacAddress,
  UriMissingHost,
  UriHostTooLong,
  PermissionDenied,
  Unexpected,
  OutOfMemory,
};
std::string_view errorName(UriError e) {
  switch (e) {
    case UriError::InvalidFormat:
      return "InvalidFormat";
    case UriError::UnexpectedCharacter:
      return "UnexpectedCharacter";
    case UriError::InvalidPort:
      return "InvalidPort";
    case UriError::InvalidMacAddress:
      return "InvalidMacAddress";
    case UriError::UriMissingHost:
      return "UriMissingHost";
    case UriError::UriHostTooLong:
      return "UriHostTooLong";
    case UriError::PermissionDenied:
      return "PermissionDenied";
    case UriError::Unexpected:
      return "Unexpected";
    case UriError::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unexpected";
}

// The components of a URL in the generic syntax, still percent-encoded.
struct Url {
  // The string views point into the parsed value, so a Url must not outlive it.
  std::string_view scheme;
  std::optional<std::string_view> host;  // absent without "//"
  bool host_raw = false;                 // taken whole (a MAC address), not decoded
  std::optional<uint16_t> port;
  std::string_view path;
  size_t authority_end = 0;  // offset in the value where the path starts
};

bool isSchemeByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Parses value[start..] as authority (when "//" follows), path, query and fragment.
Result<void, UriError> parseRest(std::string_view value, size_t start, Url& url) {
  size_t pos = start;
  if (value.substr(pos, 2) == "//") {
    pos += 2;
    // The authority runs to the first slash, question mark or hash, or to the end of the value.
    const size_t end = std::min(value.find_first_of("/?#", pos), value.size());
    std::string_view authority = value.substr(pos, end - pos);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return Err(UriError::InvalidFormat);
      host = authority.substr(0, close + 1);
      authority.remove_prefix(close + 1);
      // The bracketed part is removed from the authority first, so that the colons of an IPv6
      // address are not searched for a port.
      if (!authority.empty() && authority.front() != ':') return Err(UriError::InvalidFormat);
    }
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      if (host.size() > colon) host = authority.substr(0, colon);
      const std::string_view digits = authority.substr(colon + 1);
      // A colon with nothing after it is accepted and leaves the port unset.
      if (!digits.empty()) {
        uint32_t port = 0;
        for (char c : digits) {
          // parseUrl also takes this error as a hint that the host may be a MAC address, so it
          // must stay distinct from InvalidFormat.
          if (c < '0' || c > '9') return Err(UriError::InvalidPort);
          port = port * 10 + static_cast<uint32_t>(c - '0');
          // Checking after each digit keeps the number far from overflowing 32 bits however many
          // digits follow. For 65536 the last step gives 6553 * 10 + 6, which is over 0xffff.
          if (port > 0xffff) return Err(UriError::InvalidPort);
        }
        url.port = static_cast<uint16_t>(port);
      }
    }
    url.host = host;
    pos = end;
  }
  // Without "//" this is simply the position after the scheme's colon, and the host stays unset.
  url.authority_end = pos;
  const size_t path_end = std::min(value.find_first_of("?#", pos), value.size());
  url.path = value.substr(pos, path_end - pos);
  return ok();
}

Result<Url, UriError> parseUrl(std::string_view value) {
  Url url;
  size_t n = 0;
  while (n < value.size() && isSchemeByte(value[n]))
    ++n;
  // Nothing but scheme bytes means there is no colon at all; a different byte before the colon is
  // reported as UnexpectedCharacter instead.
  if (n == value.size()) return Err(UriError::InvalidFormat);
  if (value[n] != ':') return Err(UriError::UnexpectedCharacter);
  url.scheme = value.substr(0, n);
  auto r = parseRest(value, n + 1, url);
  if (!r && r.error() == UriError::InvalidPort) {
    // A MAC-address host: the generic syntax took its last pair for a port.
    const size_t sep = value.find("://");
    if (sep == std::string_view::npos) return Err(UriError::InvalidFormat);
    const size_t host_start = sep + 3;
    const size_t host_end = std::min(value.find('/', host_start), value.size());
    const std::string_view candidate = value.substr(host_start, host_end - host_start);
    if (!os::uri::isValidMacAddress(candidate)) return Err(UriError::InvalidMacAddress);
    url = Url{};
    url.scheme = value.substr(0, n);
    url.host = candidate;
    url.host_raw = true;
    url.authority_end = host_end;
    const size_t path_end = std::min(value.find_first_of("?#", host_end), value.size());
    url.path = value.substr(host_end, path_end - host_end);
    return url;
  }
  if (!r) return Err(r.error());
  // A MAC address whose last pair was decimal parses as a host and a port.
  if (url.host && url.host->size() == 14 && url.port && *url.port <= 99 &&
      std::count(url.host->begin(), url.host->end(), ':') == 4) {
    const size_t start = static_cast<size_t>(url.host->data() - value.data());
    const size_t end = std::min(value.find_first_of("/?#", start), value.size());
    const std::string_view whole = value.substr(start, end - start);
    if (!os::uri::isValidMacAddress(whole)) return Err(UriError::InvalidMacAddress);
    url.host = whole;
    url.host_raw = true;
    // The digits belong to the address, so no port remains.
    url.port.reset();
  }
  return url;
}

// Gives -1 for a byte that is not a hex digit, as 0 is a valid result; callers test for >= 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `in` into `out`; a "%" not followed by two hex digits stays as it is.
void percentDecode(std::string_view in, std::string& out) {
  // The output is cleared before the input is read, so `in` must not point into `out`.
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. Decoded bytes are not looked at again, so "%2541"
    // ends as "%41".
    if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

bool hasControlByte(std::string_view s) {
  for (char c : s) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as control bytes.
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// Whether `host` names this machine; logs and returns none when the name is unknown.
std::optional<bool> isLocalHost(std::string_view host, LiveHandler::HostnameFn hostname) {
  // This name is accepted without asking the system, so it works even when the hostname lookup
  // fails.
  if (host == "localhost") return true;
  // gethostname need not terminate a name that it cuts short. The zeroed buffer and the length of
  // one less keep a final zero in place for strnlen.
  char buf[72] = {};
  if (hostname(buf, sizeof(buf) - 1) != 0) {
    kLog.warn("failed to get hostname for OSC 7 validation: {}",
              errno == EPERM ? UriError::PermissionDenied : UriError::Unexpected);
    return std::nullopt;
  }
  return host == std::string_view(buf, strnlen(buf, sizeof(buf)));
}
}  // namespace

// A report that is turned down is logged and still returns ok, with the stored directory
// unchanged, so a bad URL does not count as a handler error. A failing setPwd is passed on.
LiveHandler::Res LiveHandler::reportPwd(std::string_view value) {
  if (value.empty()) {
    // The directory must be cleared before windowTitle(""), which reads it back to choose the
    // title.
    if (auto r = terminal_->setPwd(""); !r) return r;
    if (!title_from_program) windowTitle("");
    auto m = SurfaceMessage::make(SurfaceMessage::Tag::pwd_change);
    m.data = datastruct::MessageData<>::stable({});
    post(m);
    return ok();
  }
  const bool raw_path = value.starts_with("kitty-shell-cwd://");
  auto url = parseUrl(value);
  if (!url) {
    kLog.warn("invalid url in OSC 7: {}", url.error());
    return ok();
  }
  if (url->scheme != "file" && url->scheme != "kitty-shell-cwd") {
    kLog.warn("OSC 7 scheme must be file or kitty-shell-cwd, got: {}", log::Escaped{url->scheme});
    return ok();
  }
  if (!url->host) {
    kLog.warn("OSC 7 uri must contain a hostname: {}", UriError::UriMissingHost);
    return ok();
  }
  // Lives outside the block below because `host` may point into it until the end of the method.
  std::string decoded_host;
  std::string_view host = *url->host;
  if (!url->host_raw && host.find('%') != std::string_view::npos) {
    percentDecode(host, decoded_host);
    if (decoded_host.size() > 255) {
      kLog.warn("failed to get full hostname for OSC 7 validation: {}", UriError::UriHostTooLong);
      return ok();
    }
    host = decoded_host;
  }
  const std::optional<bool> local = isLocalHost(host, hostname);
  // The failed lookup was already logged; a host that cannot be checked is not accepted.
  if (!local) return ok();
  if (!*local) {
    kLog.warn("OSC 7 host ({}) must be local", log::Escaped{host});
    return ok();
  }
  std::string decoded_path;
  // A kitty-shell-cwd path is literal: it is not decoded, and question marks and hashes belong to
  // it. For localhost/a%20b?c this gives "/a%20b?c", while a file URL gives "/a b".
  std::string_view path = raw_path ? value.substr(url->authority_end) : url->path;
  if (!raw_path) {
    percentDecode(path, decoded_path);
    path = decoded_path;
  }
  // This has to follow the decoding, or an encoded byte such as %0a would slip through into the
  // stored directory and the title.
  if (hasControlByte(path)) {
    kLog.warn("OSC 7 path contains control characters, ignoring: {}", log::Escaped{path});
    return ok();
  }
  if (!path.starts_with('/')) {
    kLog.warn("OSC 7 path must be absolute, ignoring: {}", log::Escaped{path});
    return ok();
  }
  if (auto r = terminal_->setPwd(path); !r) return r;
  auto data = datastruct::MessageData<>::init(
      host_->messageAllocator(), {reinterpret_cast<const uint8_t*>(path.data()), path.size()});
  // The terminal already has the new directory, so a lack of memory costs only the surface's
  // message and the title is still updated.
  if (!data) {
    kLog.warn("error notifying surface of pwd change err={}", UriError::OutOfMemory);
  } else {
    auto m = SurfaceMessage::make(SurfaceMessage::Tag::pwd_change);
    m.data = *data;
    post(m);
  }
  if (!title_from_program) {
    windowTitle(path);
    // windowTitle marks a non-empty title as coming from the program. This one came from the
    // directory, so the mark is taken back; otherwise the next report would leave the title alone.
    title_from_program = false;
  }
  return ok();
}

}  // namespace nuvix::terminal::handlers

namespace nuvix::terminal::handlers {
// Zero means success, and on failure errno is set; isLocalHost depends on both.
int LiveHandler::systemHostname(char* name, size_t len) {
  return ::gethostname(name, len);
}
}  // namespace nuvix::terminal::handlers
