// The remote scripts of the side commands, shell quoting and the texts made for logs and
// status lines.
#include <sodium.h>
#include <utf8.h>

#include <iterator>

#include "ssh/auth.h"
#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

namespace velmoterm::ssh {

std::string SSHClientSession::shellSingleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string SSHClientSession::tmuxDictationInsertCommand(std::string_view buffer_name) {
  const std::string s(VelmoTermConnection::tmuxSessionName);
  const std::string b(buffer_name);
  return "set -e\n"
         "tmux -u has-session -t " +
         s + "\n" + "tmux -u if-shell -F -t " + s + " '#{pane_in_mode}' 'send-keys -X -t " + s +
         " cancel' ''\n" + "tmux -u load-buffer -b " + b + " -\n" +
         "tmux -u paste-buffer -p -d -b " + b + " -t " + s;
}

std::string SSHClientSession::newPasteBufferName() {
  return "velmoterm-" + randomUUID();
}

std::string SSHClientSession::withoutPasteMarkers(std::string_view text) {
  std::string out(text);
  // Taking one marker out may join the bytes around it into another one.
  for (bool removed = true; removed;) {
    removed = false;
    for (std::string_view marker : {std::string_view("\x1b[200~"), std::string_view("\x1b[201~")}) {
      for (size_t at; (at = out.find(marker)) != std::string::npos;) {
        out.erase(at, marker.size());
        removed = true;
      }
    }
  }
  return out;
}

std::string SSHClientSession::randomUUID() {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

std::string SSHClientSession::remoteImageUploadCommand(std::string_view remote_path) {
  return "set -e\n"
         "umask 077\n"
         "target_path=" +
         shellSingleQuoted(remote_path) + "\n" +
         "tmp_path=\"${target_path}.part\"\n"
         "cat > \"$tmp_path\"\n"
         "test -s \"$tmp_path\"\n"
         "mv \"$tmp_path\" \"$target_path\"";
}

std::string SSHClientSession::repairedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(out), 0xFFFD);
  return out;
}

std::string SSHClientSession::logPreview(std::string_view bytes, size_t max_bytes) {
  const std::string text = repairedUtf8(bytes.substr(0, max_bytes));
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  if (bytes.size() > max_bytes) out += "\u2026";
  return out;
}

std::string SSHClientSession::strippedOfControls(std::string_view text) {
  const std::string repaired = repairedUtf8(text);
  std::string out;
  out.reserve(repaired.size());
  for (auto it = repaired.begin(); it != repaired.end();) {
    const auto start = it;
    const uint32_t cp = utf8::unchecked::next(it);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;
    out.append(start, it);
  }
  return out;
}

}  // namespace velmoterm::ssh
