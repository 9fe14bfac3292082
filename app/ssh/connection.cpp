#include "ssh/connection.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/defaults/user_defaults.h"
#include "ssh/settings_file.h"

namespace velmoterm::ssh {

std::string_view errorName(SettingsError e) {
  switch (e) {
    case SettingsError::NoConfigDir:
      return "NoConfigDir";
    case SettingsError::FileMissing:
      return "FileMissing";
    case SettingsError::FileUnreadable:
      return "FileUnreadable";
    case SettingsError::NotJson:
      return "NotJson";
    case SettingsError::MissingHost:
      return "MissingHost";
    case SettingsError::MissingUser:
      return "MissingUser";
    case SettingsError::BadPort:
      return "BadPort";
    case SettingsError::BadConnectTimeout:
      return "BadConnectTimeout";
    case SettingsError::BadKeepaliveInterval:
      return "BadKeepaliveInterval";
    case SettingsError::IdentityMissing:
      return "IdentityMissing";
    case SettingsError::IdentityUnreadable:
      return "IdentityUnreadable";
    case SettingsError::IdentityTooOpen:
      return "IdentityTooOpen";
  }
  return "Unknown";
}

std::string_view describe(SettingsError e) {
  switch (e) {
    case SettingsError::NoConfigDir:
      return "no settings folder: neither XDG_CONFIG_HOME nor HOME";
    case SettingsError::FileMissing:
      return "settings file settings.json not found";
    case SettingsError::FileUnreadable:
      return "settings file settings.json cannot be read or is not a regular file";
    case SettingsError::NotJson:
      return "settings file settings.json is not a JSON object";
    case SettingsError::MissingHost:
      return "ssh host not configured (ssh.host)";
    case SettingsError::MissingUser:
      return "ssh user not configured (ssh.user)";
    case SettingsError::BadPort:
      return "ssh port is not a number from 1 to 65535 (ssh.port)";
    case SettingsError::BadConnectTimeout:
      return "ssh connect timeout is not a number of seconds above 0 and at most 3600 "
             "(ssh.connectTimeoutSeconds)";
    case SettingsError::BadKeepaliveInterval:
      return "ssh keepalive interval is not a number of seconds from 0 to 3600 "
             "(ssh.keepaliveIntervalSeconds)";
    case SettingsError::IdentityMissing:
      return "ssh identity file ssh_identity not found";
    case SettingsError::IdentityUnreadable:
      return "ssh identity file ssh_identity cannot be read or is not a regular file";
    case SettingsError::IdentityTooOpen:
      return "ssh identity file ssh_identity is readable or writable by others; chmod 600 it";
  }
  return "settings error";
}

std::string describe(SettingsError e, const std::string& dir) {
  const std::string settings = dir + "/" + std::string(VelmoTermConnection::kSettingsFileName);
  const std::string identity = dir + "/" + std::string(VelmoTermConnection::kIdentityFileName);
  const std::string example =
      "{\"ssh\": {\"host\": \"example.org\", \"user\": \"me\", "
      "\"knownHostKey\": \"ssh-ed25519 AAAA...\"}}";
  switch (e) {
    case SettingsError::NoConfigDir:
      return std::string(describe(e)) + ": set HOME or XDG_CONFIG_HOME";
    case SettingsError::FileMissing:
      return "settings file " + settings + " not found: create it with " + example;
    case SettingsError::FileUnreadable:
      return "settings file " + settings +
             " cannot be read or is not a regular file: make it a readable file";
    case SettingsError::NotJson:
      return "settings file " + settings + " is not a JSON object: correct it to the form " +
             example;
    case SettingsError::MissingHost:
    case SettingsError::MissingUser:
    case SettingsError::BadPort:
    case SettingsError::BadConnectTimeout:
    case SettingsError::BadKeepaliveInterval:
      return std::string(describe(e)) + ": correct it in " + settings;
    case SettingsError::IdentityMissing:
      return "ssh identity file " + identity +
             " not found: put the base64 Ed25519 seed (32 bytes) in it, mode 600";
    case SettingsError::IdentityUnreadable:
      return "ssh identity file " + identity +
             " cannot be read or is not a regular file: make it a readable file, mode 600";
    case SettingsError::IdentityTooOpen:
      return "ssh identity file " + identity + " is readable or writable by others: chmod 600 " +
             identity;
  }
  return std::string(describe(e));
}

ConnectionSettings::~ConnectionSettings() {
  sodium_memzero(privateKeyRawBase64.data(), privateKeyRawBase64.size());
}

void Ed25519Identity::Free::operator()(ssh_key_struct* k) const {
  ssh_key_free(k);
}

const std::string& VelmoTermConnection::tmuxBootstrapScript() {
  static const std::string script = [] {
    const std::string s(tmuxSessionName);
    const char* lines[] = {
        "export TERM=\"${TERM:-xterm-256color}\"",
        "if [ -z \"${LANG:-}\" ]; then",
        "  export LANG=\"en_US.UTF-8\"",
        "fi",
        "if [ -z \"${LC_CTYPE:-}\" ]; then",
        "  export LC_CTYPE=\"$LANG\"",
        "fi",
        "if ! command -v tmux >/dev/null 2>&1; then",
        "  echo \"[velmoterm] tmux not found; installing latest available version...\"",
        "  if command -v brew >/dev/null 2>&1; then",
        "    brew update && brew install tmux",
        "  elif command -v apt-get >/dev/null 2>&1 && command -v sudo >/dev/null 2>&1; then",
        "    sudo -n apt-get update && sudo -n apt-get install -y tmux",
        "  elif command -v dnf >/dev/null 2>&1 && command -v sudo >/dev/null 2>&1; then",
        "    sudo -n dnf install -y tmux",
        "  elif command -v pacman >/dev/null 2>&1 && command -v sudo >/dev/null 2>&1; then",
        "    sudo -n pacman -Sy --noconfirm tmux",
        "  else",
        "    echo \"[velmoterm] automatic tmux install is unsupported on this host.\"",
        "  fi",
        "fi",
        "if ! command -v tmux >/dev/null 2>&1; then",
        "  echo \"[velmoterm] tmux is required but unavailable; closing session.\"",
        "  exit 127",
        "fi",
        "if ! tmux -u has-session -t @S@ 2>/dev/null; then",
        "  tmux -u new-session -d -s @S@",
        "fi",
        "tmux -u set-option -q -t @S@ mouse on",
        "tmux -u set-option -q -g -t @S@ status off",
        "tmux -u bind-key -T copy-mode WheelUpPane send-keys -X -N 1 scroll-up",
        "tmux -u bind-key -T copy-mode WheelDownPane send-keys -X -N 1 scroll-down",
        "tmux -u bind-key -T copy-mode-vi WheelUpPane send-keys -X -N 1 scroll-up",
        "tmux -u bind-key -T copy-mode-vi WheelDownPane send-keys -X -N 1 scroll-down",
        "tmux -u set-window-option -q -g -t @S@ cursor-style blinking-bar",
        "tmux -u set-window-option -q -g -t @S@ mode-style \"bg=colour8,fg=white\"",
        "tmux -u set-window-option -q -g -t @S@ copy-mode-position-format \"\"",
        "tmux -u list-windows -t @S@ -F \"#{window_id}\" | while IFS= read -r windowId; do",
        "  tmux -u set-window-option -q -t \"$windowId\" cursor-style blinking-bar",
        "done",
        "while tmux -u has-session -t @S@ 2>/dev/null; do",
        "  tmux -u attach-session -t @S@",
        "done",
        "exec /bin/zsh -il",
    };
    std::string out;
    for (const char* line : lines) {
      if (!out.empty()) out += '\n';
      std::string_view l(line);
      for (size_t at; (at = l.find("@S@")) != std::string_view::npos;) {
        out.append(l.substr(0, at)).append(s);
        l.remove_prefix(at + 3);
      }
      out.append(l);
    }
    return out;
  }();
  return script;
}

const std::string& VelmoTermConnection::tmuxBootstrapCommand() {
  static const std::string command = "exec /bin/zsh -lc '\n" + tmuxBootstrapScript() + "\n'";
  return command;
}

Result<std::string, SettingsError> VelmoTermConnection::settingsDir() {
  // The app's one settings folder, fixed before the runtime points XDG_CONFIG_HOME at
  // the core's own folder.
  std::optional<std::string> dir = platform::defaults::settingsDirectory();
  if (!dir) return Err(SettingsError::NoConfigDir);
  return std::move(*dir);
}

namespace {

Result<std::string, SettingsError> nonEmptyString(const nlohmann::json& ssh, const char* key,
                                                  SettingsError missing) {
  auto it = ssh.find(key);
  if (it == ssh.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return Err(missing);
  }
  return it->get<std::string>();
}

}  // namespace

Result<ConnectionSettings, SettingsError> VelmoTermConnection::load(const std::string& dir) {
  auto text = readSettingsFile(dir + "/" + std::string(kSettingsFileName));
  if (!text) {
    return Err(text.error() == FileError::Missing ? SettingsError::FileMissing
                                                  : SettingsError::FileUnreadable);
  }
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return Err(SettingsError::NotJson);
  static const nlohmann::json kEmpty = nlohmann::json::object();
  auto ssh_it = doc.find("ssh");
  const nlohmann::json& ssh = ssh_it != doc.end() && ssh_it->is_object() ? *ssh_it : kEmpty;

  ConnectionSettings s;
  auto host = nonEmptyString(ssh, "host", SettingsError::MissingHost);
  if (!host) return Err(host.error());
  s.host = std::move(*host);
  auto user = nonEmptyString(ssh, "user", SettingsError::MissingUser);
  if (!user) return Err(user.error());
  s.username = std::move(*user);
  if (auto it = ssh.find("port"); it != ssh.end()) {
    if (!it->is_number_integer()) return Err(SettingsError::BadPort);
    const int64_t port = it->get<int64_t>();
    if (port < 1 || port > 65535) return Err(SettingsError::BadPort);
    s.port = port;
  }
  if (auto it = ssh.find("connectTimeoutSeconds"); it != ssh.end()) {
    if (!it->is_number()) return Err(SettingsError::BadConnectTimeout);
    const double seconds = it->get<double>();
    if (!(seconds > 0 && seconds <= 3600)) return Err(SettingsError::BadConnectTimeout);
    s.connectTimeoutMs = std::max<int64_t>(1, std::llround(seconds * 1000));
  }
  if (auto it = ssh.find("keepaliveIntervalSeconds"); it != ssh.end()) {
    if (!it->is_number()) return Err(SettingsError::BadKeepaliveInterval);
    const double seconds = it->get<double>();
    if (!(seconds >= 0 && seconds <= 3600)) return Err(SettingsError::BadKeepaliveInterval);
    s.keepaliveIntervalMs = seconds == 0 ? 0 : std::max<int64_t>(1, std::llround(seconds * 1000));
  }
  s.settingsFile = dir + "/" + std::string(kSettingsFileName);
  if (auto it = ssh.find("knownHostKey"); it != ssh.end() && it->is_string()) {
    s.knownHostKey = it->get<std::string>();
  }

  auto seed = readSecretFile(dir + "/" + std::string(kIdentityFileName));
  if (!seed) {
    switch (seed.error()) {
      case FileError::Missing:
        return Err(SettingsError::IdentityMissing);
      case FileError::TooOpen:
        return Err(SettingsError::IdentityTooOpen);
      case FileError::Unreadable:
        return Err(SettingsError::IdentityUnreadable);
    }
  }
  s.privateKeyRawBase64 = std::move(*seed);
  if (!s.privateKeyRawBase64.empty() && s.privateKeyRawBase64.back() == '\n') {
    s.privateKeyRawBase64.pop_back();
  }
  return s;
}

namespace {

// Bytes in a fixed buffer that is wiped when it goes away.
template <size_t N>
struct WipedBuffer {
  std::array<uint8_t, N> bytes{};
  size_t size = 0;
  ~WipedBuffer() { sodium_memzero(bytes.data(), bytes.size()); }

  void put(const void* data, size_t len) {
    std::memcpy(bytes.data() + size, data, len);  // sizes are fixed by the format below
    size += len;
  }
  void putU32(uint32_t v) {
    const uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    put(be, 4);
  }
  void putString(const void* data, size_t len) {
    putU32(static_cast<uint32_t>(len));
    put(data, len);
  }
  void putString(std::string_view s) { putString(s.data(), s.size()); }
};

constexpr std::string_view kEd25519 = "ssh-ed25519";

}  // namespace

Result<Ed25519Identity, std::string> VelmoTermConnection::privateKey(std::string_view raw_base64) {
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready) return Err(std::string("failed to construct ed25519 key: no crypto library"));

  WipedBuffer<crypto_sign_SEEDBYTES + 1> seed;
  size_t seed_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(seed.bytes.data(), seed.bytes.size(), raw_base64.data(), raw_base64.size(),
                        nullptr, &seed_len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != raw_base64.data() + raw_base64.size() || seed_len != crypto_sign_SEEDBYTES) {
    return Err(std::string("invalid baked ssh key material"));
  }
  WipedBuffer<crypto_sign_PUBLICKEYBYTES> pk;
  WipedBuffer<crypto_sign_SECRETKEYBYTES> sk;  // seed followed by the public key
  crypto_sign_seed_keypair(pk.bytes.data(), sk.bytes.data(), seed.bytes.data());

  // The key in the OpenSSH private-key format, unencrypted, which the SSH library reads
  // from memory.
  WipedBuffer<160> priv;
  uint32_t check = randombytes_random();
  priv.putU32(check);
  priv.putU32(check);
  priv.putString(kEd25519);
  priv.putString(pk.bytes.data(), pk.bytes.size());
  priv.putString(sk.bytes.data(), sk.bytes.size());
  priv.putString("");  // comment
  for (uint8_t pad = 1; priv.size % 8 != 0; ++pad)
    priv.put(&pad, 1);

  WipedBuffer<64> pub;
  pub.putString(kEd25519);
  pub.putString(pk.bytes.data(), pk.bytes.size());

  WipedBuffer<320> blob;
  blob.put("openssh-key-v1", 15);  // with its NUL
  blob.putString("none");          // cipher
  blob.putString("none");          // key derivation
  blob.putString("");              // its options
  blob.putU32(1);                  // one key
  blob.putString(pub.bytes.data(), pub.size);
  blob.putString(priv.bytes.data(), priv.size);

  constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  constexpr std::string_view kEnd = "\n-----END OPENSSH PRIVATE KEY-----\n";
  std::array<char, sodium_base64_ENCODED_LEN(320, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), blob.bytes.data(), blob.size,
                    sodium_base64_VARIANT_ORIGINAL);
  WipedBuffer<kBegin.size() + b64.size() + b64.size() / 70 + kEnd.size() + 1> pem;
  pem.put(kBegin.data(), kBegin.size());
  const size_t b64_len = std::strlen(b64.data());
  for (size_t at = 0; at < b64_len; at += 70) {
    if (at > 0) pem.put("\n", 1);
    pem.put(b64.data() + at, std::min<size_t>(70, b64_len - at));
  }
  pem.put(kEnd.data(), kEnd.size() + 1);  // with the NUL
  sodium_memzero(b64.data(), b64.size());

  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_base64(reinterpret_cast<const char*>(pem.bytes.data()),
                                               nullptr, nullptr, nullptr, &key);
  if (rc != SSH_OK || key == nullptr) {
    return Err(std::string("failed to construct ed25519 key: the SSH library refused the key"));
  }
  return Ed25519Identity(key);
}

std::string VelmoTermConnection::hostKeyAlgorithms(std::string_view type) {
  // An RSA host key is presented under the SHA-2 signature names; the SHA-1 one is not
  // asked for.
  if (type == "ssh-rsa") return "rsa-sha2-512,rsa-sha2-256";
  return std::string(type);
}

}  // namespace velmoterm::ssh
