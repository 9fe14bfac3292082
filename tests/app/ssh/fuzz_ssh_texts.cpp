// Fuzzes the texts the SSH side takes from settings and from the server: the known host
// key setting against a presented key, the identity seed, and the reason and preview
// texts made from remote bytes. Nothing may crash; a cleaned reason holds no control
// character and is valid UTF-8; a host key is accepted only when it equals the presented
// one.
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/log.h"
#include "ssh/auth.h"
#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

using namespace velmoterm::ssh;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nuvix::log::setDestinations(0);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::string setting = input.substr(0, cut), presented = input.substr(cut);

  if (KnownHostKeyDelegate::check(setting, presented)) {
    // Accepted: the setting is "type base64" of exactly the presented blob.
    auto known = KnownHostKeyDelegate::parse(setting);
    std::string blob;
    if (!known || !decodeBase64Strict(presented, blob) || known->blob != blob ||
        known->type != KnownHostKeyDelegate::blobType(blob)) {
      std::abort();
    }
  }
  (void)VelmoTermConnection::privateKey(input);

  const std::string reason = SSHClientSession::strippedOfControls(input);
  if (!utf8::is_valid(reason.begin(), reason.end())) std::abort();
  for (auto it = reason.begin(); it != reason.end();) {
    const uint32_t cp = utf8::unchecked::next(it);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) std::abort();
  }
  const std::string preview = SSHClientSession::logPreview(input);
  if (!utf8::is_valid(preview.begin(), preview.end())) std::abort();
  if (preview.find('\n') != std::string::npos || preview.find('\r') != std::string::npos) {
    std::abort();
  }
  return 0;
}
