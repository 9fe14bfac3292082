// Settings, the identity, the host-key check, the one authentication offer, the bootstrap.
#include "ssh/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ssh/auth.h"
#include "test_server.h"

namespace velmoterm::ssh {
namespace {

using testing::runShell;
using testing::TestKey;

// A scratch settings folder.
class SettingsDir {
 public:
  SettingsDir() {
    char tmpl[] = "/tmp/velmoterm-settings-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~SettingsDir() { runShell("rm -rf '" + path_ + "'"); }
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string p = path_ + "/" + name;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ::chmod(p.c_str(), mode);
  }

 private:
  std::string path_;
};

const char* kGoodSettings =
    R"({"ssh": {"host": "example.org", "port": 2222, "user": "me",
                "knownHostKey": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA=="}})";

TEST(ConnectionSettings, LoadsTheSettingsAndTheIdentityFile) {
  SettingsDir dir;
  dir.write("settings.json", kGoodSettings);
  const std::string seed = TestKey::generate().seedBase64;
  dir.write("ssh_identity", seed + "\n");
  auto s = VelmoTermConnection::load(dir.path());
  ASSERT_TRUE(s) << errorName(s.error());
  EXPECT_EQ(s->host, "example.org");
  EXPECT_EQ(s->port, 2222);
  EXPECT_EQ(s->username, "me");
  EXPECT_EQ(s->knownHostKey, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA==");
  EXPECT_EQ(s->privateKeyRawBase64, seed);
}

TEST(ConnectionSettings, BadSettingsAreNamed) {
  struct Case {
    const char* name;
    std::string json;
    mode_t identity_mode;
    bool identity;
    SettingsError error;
  };
  const Case cases[] = {
      {"not json", "{ssh:", 0600, true, SettingsError::NotJson},
      {"array", "[1]", 0600, true, SettingsError::NotJson},
      {"no host", R"({"ssh": {"user": "me"}})", 0600, true, SettingsError::MissingHost},
      {"empty host", R"({"ssh": {"host": "", "user": "me"}})", 0600, true,
       SettingsError::MissingHost},
      {"no user", R"({"ssh": {"host": "h"}})", 0600, true, SettingsError::MissingUser},
      {"port 0", R"({"ssh": {"host": "h", "user": "u", "port": 0}})", 0600, true,
       SettingsError::BadPort},
      {"port 65536", R"({"ssh": {"host": "h", "user": "u", "port": 65536}})", 0600, true,
       SettingsError::BadPort},
      {"port text", R"({"ssh": {"host": "h", "user": "u", "port": "22"}})", 0600, true,
       SettingsError::BadPort},
      {"identity group-readable", R"({"ssh": {"host": "h", "user": "u"}})", 0640, true,
       SettingsError::IdentityTooOpen},
      {"identity world-readable", R"({"ssh": {"host": "h", "user": "u"}})", 0604, true,
       SettingsError::IdentityTooOpen},
      {"identity missing", R"({"ssh": {"host": "h", "user": "u"}})", 0600, false,
       SettingsError::IdentityMissing},
  };
  for (const Case& c : cases) {
    SettingsDir dir;
    dir.write("settings.json", c.json);
    if (c.identity) dir.write("ssh_identity", TestKey::generate().seedBase64, c.identity_mode);
    auto s = VelmoTermConnection::load(dir.path());
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
  SettingsDir empty;
  auto s = VelmoTermConnection::load(empty.path());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), SettingsError::FileMissing);
}

TEST(ConnectionSettings, DefaultPortIs22) {
  SettingsDir dir;
  dir.write("settings.json", R"({"ssh": {"host": "h", "user": "u"}})");
  dir.write("ssh_identity", TestKey::generate().seedBase64);
  auto s = VelmoTermConnection::load(dir.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 22);
  EXPECT_EQ(s->knownHostKey, "");
}

TEST(PrivateKey, SeedGivesTheMatchingEd25519Key) {
  const TestKey key = TestKey::generate();
  auto identity = VelmoTermConnection::privateKey(key.seedBase64);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(ssh_key_type(identity->key()), SSH_KEYTYPE_ED25519);
  EXPECT_TRUE(ssh_key_is_private(identity->key()));
  char* b64 = nullptr;
  ASSERT_EQ(ssh_pki_export_pubkey_base64(identity->key(), &b64), SSH_OK);
  EXPECT_EQ("ssh-ed25519 " + std::string(b64), key.publicLine);
  ssh_string_free_char(b64);
}

TEST(PrivateKey, MalformedSeedsAreRefused) {
  const std::string good = TestKey::generate().seedBase64;
  ASSERT_EQ(good.size(), 44u);
  const std::string bad[] = {
      "",
      good + "\n",
      good + " ",
      " " + good,
      encodeBase64(std::string(31, 'k')),
      encodeBase64(std::string(33, 'k')),
      good.substr(0, 43),    // padding missing
      "!" + good.substr(1),  // outside the alphabet
      good.substr(0, 20) + "\n" + good.substr(20),
  };
  for (const std::string& text : bad) {
    auto identity = VelmoTermConnection::privateKey(text);
    ASSERT_FALSE(identity) << text;
    EXPECT_EQ(identity.error(), "invalid baked ssh key material") << text;
  }
}

TEST(KnownHostKey, OnlyTheExactKeyIsAccepted) {
  const std::string server = TestKey::generate().publicLine;
  const std::string presented = server.substr(server.find(' ') + 1);
  const std::string other = TestKey::generate().publicLine;
  struct Case {
    std::string setting;
    bool accepted;
    HostKeyRejection cause;
  };
  const Case cases[] = {
      {server, true, {}},
      {other, false, HostKeyRejection::Mismatch},
      {"ecdsa-sha2-nistp256 " + presented, false, HostKeyRejection::Mismatch},
      {"", false, HostKeyRejection::NotConfigured},
      {"ssh-ed25519", false, HostKeyRejection::Unreadable},
      {"ssh-ed25519" + presented, false, HostKeyRejection::Unreadable},
      {"ssh-ed25519  " + presented, false, HostKeyRejection::Unreadable},
      {"ssh-ed25519 " + presented + " comment", false, HostKeyRejection::Unreadable},
      {"ssh-ed25519 not*base64", false, HostKeyRejection::Unreadable},
      {" " + presented, false, HostKeyRejection::Unreadable},
  };
  for (const Case& c : cases) {
    auto verdict = KnownHostKeyDelegate::check(c.setting, presented);
    EXPECT_EQ(verdict.ok(), c.accepted) << c.setting;
    if (!verdict && !c.accepted) {
      EXPECT_EQ(verdict.error(), c.cause) << c.setting;
    }
  }
  // A presented key whose blob names another type than the setting's is no match either.
  EXPECT_FALSE(KnownHostKeyDelegate::check(server, encodeBase64("garbage")));
}

TEST(FixedPrivateKeyAuth, OffersThePublicKeyExactlyOnce) {
  FixedPrivateKeyAuthDelegate first_full_set("me");
  EXPECT_TRUE(first_full_set.nextOffer(nullptr));  // before the server names any method
  EXPECT_TRUE(first_full_set.hasOffered());
  EXPECT_FALSE(first_full_set.nextOffer("publickey,password"));

  FixedPrivateKeyAuthDelegate password_only("me");
  EXPECT_FALSE(password_only.nextOffer("password"));
  EXPECT_FALSE(password_only.hasOffered());
}

TEST(Bootstrap, ScriptHasItsShapeAndPassesZshSyntaxCheck) {
  const std::string& script = VelmoTermConnection::tmuxBootstrapScript();
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 43);  // 44 lines
  EXPECT_NE(script.back(), '\n');
  EXPECT_EQ(script.find('\''), std::string::npos);
  size_t names = 0;
  for (size_t at = 0; (at = script.find("velmoterm-main", at)) != std::string::npos; ++at)
    ++names;
  EXPECT_EQ(names, 10u);
  const std::string& command = VelmoTermConnection::tmuxBootstrapCommand();
  EXPECT_EQ(command, "exec /bin/zsh -lc '\n" + script + "\n'");
  if (::access("/bin/zsh", X_OK) != 0) GTEST_SKIP() << "no /bin/zsh (package zsh)";
  SettingsDir dir;
  dir.write("bootstrap.zsh", script);
  std::string out;
  EXPECT_EQ(runShell("/bin/zsh -n '" + dir.path() + "/bootstrap.zsh' 2>&1", &out), 0) << out;
  // The whole command as the login shell reads it.
  dir.write("command.sh", command);
  EXPECT_EQ(runShell("/bin/sh -n '" + dir.path() + "/command.sh' 2>&1", &out), 0) << out;
}

}  // namespace
}  // namespace velmoterm::ssh
