// Where the one SSH server is, who the app logs in as, with which Ed25519 identity, which
// host key the server must present, and the tmux session it keeps there.
//
// The settings come from the app's settings file, $XDG_CONFIG_HOME/velmoterm/settings.json
// (~/.config/velmoterm/settings.json when the variable is unset or not absolute):
//
//   { "ssh": { "host": "example.org", "port": 22, "user": "me",
//              "knownHostKey": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI...",
//              "connectTimeoutSeconds": 15, "keepaliveIntervalSeconds": 5 } }
//
// The identity is a secret and lives in a file of its own beside it, "ssh_identity",
// which holds the 32-byte Ed25519 seed as standard base64 (44 characters, optionally
// followed by one line feed). That file must not be readable or writable by group or
// others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "datastruct/result.h"

struct ssh_key_struct;

namespace velmoterm::ssh {

using nuvix::Err;
using nuvix::Result;

enum class SettingsError : uint8_t {
  NoConfigDir,           // neither $XDG_CONFIG_HOME nor $HOME
  FileMissing,           // settings.json absent
  FileUnreadable,        // cannot be opened or read, or not a regular file
  NotJson,               // settings.json does not parse as a JSON object
  MissingHost,           // "ssh.host" absent, empty or not a string
  MissingUser,           // "ssh.user" absent, empty or not a string
  BadPort,               // "ssh.port" not an integer in 1..65535
  BadConnectTimeout,     // "ssh.connectTimeoutSeconds" not a number above 0 and at most 3600
  BadKeepaliveInterval,  // "ssh.keepaliveIntervalSeconds" not a number from 0 to 3600
  IdentityMissing,       // ssh_identity absent
  IdentityUnreadable,
  IdentityTooOpen,  // ssh_identity readable or writable by group or others
};
std::string_view errorName(SettingsError e);
// A one-line text for the user.
std::string_view describe(SettingsError e);
// The same with the full path of the file concerned (in `dir`, the settings folder) and
// what fixes it.
std::string describe(SettingsError e, const std::string& dir);

// The connection settings, read when a session is made.
struct ConnectionSettings {
  std::string host;
  int64_t port = 22;
  std::string username;
  // "type base64blob"; empty when not configured (every host key is then refused).
  std::string knownHostKey;
  // The identity seed text as stored; secret: never logged or shown. A session wipes its
  // copy once it has made the key.
  std::string privateKeyRawBase64;
  // How long the TCP connect, the SSH handshake and the opening of the interactive
  // channel may take together, from connect() to ready.
  int64_t connectTimeoutMs = 15000;
  // Once the connection is up: a keepalive after this long without a packet from the
  // server; "stalled" after two intervals of silence, lost after four. 0: none.
  int64_t keepaliveIntervalMs = 5000;
  // The settings file these came from, for the texts that tell the user what to fix;
  // empty when they came from elsewhere.
  std::string settingsFile;

  ConnectionSettings() = default;
  ConnectionSettings(const ConnectionSettings&) = default;
  ConnectionSettings& operator=(const ConnectionSettings&) = default;
  ConnectionSettings(ConnectionSettings&&) = default;
  ConnectionSettings& operator=(ConnectionSettings&&) = default;
  ~ConnectionSettings();  // wipes the seed text
};

// An Ed25519 private key loaded into the SSH library.
class Ed25519Identity {
 public:
  explicit Ed25519Identity(ssh_key_struct* key) : key_(key) {}
  ssh_key_struct* key() const { return key_.get(); }

 private:
  struct Free {
    void operator()(ssh_key_struct* k) const;
  };
  std::unique_ptr<ssh_key_struct, Free> key_;
};

class VelmoTermConnection {
 public:
  static constexpr std::string_view tmuxSessionName = "velmoterm-main";
  static constexpr std::string_view kSettingsFileName = "settings.json";
  static constexpr std::string_view kIdentityFileName = "ssh_identity";

  // The remote script that starts or attaches the tmux session (44 lines, no final line
  // feed, no single quote in it).
  static const std::string& tmuxBootstrapScript();
  // "exec /bin/zsh -lc '" LF script LF "'".
  static const std::string& tmuxBootstrapCommand();

  // The app's settings folder: $XDG_CONFIG_HOME/velmoterm, else $HOME/.config/velmoterm,
  // as the process found them first (platform::defaults::settingsDirectory).
  static Result<std::string, SettingsError> settingsDir();
  // Reads settings.json and ssh_identity from `dir`.
  static Result<ConnectionSettings, SettingsError> load(const std::string& dir);

  // The identity from its seed text: strict standard base64 of exactly 32 bytes, else
  // "invalid baked ssh key material"; a key the SSH library refuses gives "failed to
  // construct ed25519 key: " and its reason. Every buffer that held the seed is wiped.
  static Result<Ed25519Identity, std::string> privateKey(std::string_view raw_base64);

  // The host-key algorithms to ask for when the server must present a key of `type`.
  static std::string hostKeyAlgorithms(std::string_view type);
};

}  // namespace velmoterm::ssh
