// Settings, the identity, the host-key check, the one authentication offer, the bootstrap.
#include "ssh/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "ssh/ssh_client_session.h"

#include "ssh/auth.h"
#include "test_server.h"

namespace velmoterm::ssh {
namespace {

using testing::runShell;
using testing::TestKey;

// A scratch settings folder.
class SettingsDir {
 public:
  // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array, not a string
  // literal. If it fails, path_ is left empty.
  SettingsDir() {
    char tmpl[] = "/tmp/velmoterm-settings-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~SettingsDir() { runShell("rm -rf '" + path_ + "'"); }
  const std::string& path() const { return path_; }
  // The closing chmod sets the exact mode: open filters its mode through the umask and ignores it
  // for a file that already exists. With a umask of 022, 0620 would become 0600 and the
  // group-writable case would test nothing.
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

// The port differs from the default of 22, so a loader that ignored the key would be noticed.
const char* kGoodSettings =
    R"({"ssh": {"host": "example.org", "port": 2222, "user": "me",
                "knownHostKey": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA=="}})";

TEST(ConnectionSettings, LoadsTheSettingsAndTheIdentityFile) {
  SettingsDir dir;
  dir.write("settings.json", kGoodSettings);
  const std::string seed = TestKey::generate().seedBase64;
  // The file ends in a newline but the loaded key is compared with the bare seed, so load has to
  // strip it.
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
  // identity_mode matters only when identity is true; otherwise no identity file is written at
  // all.
  struct Case {
    const char* name;
    std::string json;
    mode_t identity_mode;
    bool identity;
    SettingsError error;
  };
  // Each row breaks one thing and keeps the rest valid, so the expected error does not depend on
  // the order of the checks. "[1]" parses as JSON but is not an object, 65536 is one above the
  // highest port, and each open identity mode adds a single bit to 0600.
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
      {"identity group-writable", R"({"ssh": {"host": "h", "user": "u"}})", 0620, true,
       SettingsError::IdentityTooOpen},
      {"identity world-writable", R"({"ssh": {"host": "h", "user": "u"}})", 0602, true,
       SettingsError::IdentityTooOpen},
      {"timeout 0", R"({"ssh": {"host": "h", "user": "u", "connectTimeoutSeconds": 0}})", 0600,
       true, SettingsError::BadConnectTimeout},
      {"timeout text", R"({"ssh": {"host": "h", "user": "u", "connectTimeoutSeconds": "9"}})", 0600,
       true, SettingsError::BadConnectTimeout},
      {"timeout too long", R"({"ssh": {"host": "h", "user": "u", "connectTimeoutSeconds": 3601}})",
       0600, true, SettingsError::BadConnectTimeout},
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
  // Both files are absent here, and the missing settings file is the one that must be reported.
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
  EXPECT_EQ(s->connectTimeoutMs, 15000);
}

// The fraction has to survive the conversion: 2.5 s becomes 2500 ms, where reading the value as a
// whole number would give 2000.
TEST(ConnectionSettings, ConnectTimeoutIsInSeconds) {
  SettingsDir dir;
  dir.write("settings.json",
            R"({"ssh": {"host": "h", "user": "u", "connectTimeoutSeconds": 2.5}})");
  dir.write("ssh_identity", TestKey::generate().seedBase64);
  auto s = VelmoTermConnection::load(dir.path());
  ASSERT_TRUE(s) << errorName(s.error());
  EXPECT_EQ(s->connectTimeoutMs, 2500);
}

TEST(ConnectionSettings, KeepaliveIntervalIsInSecondsAndNamesTheFile) {
  // Zero is a valid interval, unlike the connect timeout, which refuses 0. The upper limit is
  // inclusive: 3600 passes as 3600000 ms and 3601 is refused.
  const struct {
    const char* value;  // none: the key is absent
    int64_t ms;         // -1: refused
  } cases[] = {{nullptr, 5000}, {"0.5", 500}, {"0", 0},     {"3600", 3600000},
               {"-1", -1},      {"3601", -1}, {"\"5\"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "absent");
    SettingsDir dir;
    // The value is pasted in as raw JSON, so 0.5 becomes a number while "\"5\"" keeps its quotes
    // and becomes a string, which must be refused. An absent key adds nothing, and the "}}" below
    // closes both objects either way.
    const std::string extra =
        c.value != nullptr ? std::string(", \"keepaliveIntervalSeconds\": ") + c.value : "";
    dir.write("settings.json", R"({"ssh": {"host": "h", "user": "u")" + extra + "}}");
    dir.write("ssh_identity", TestKey::generate().seedBase64);
    auto s = VelmoTermConnection::load(dir.path());
    if (c.ms < 0) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), SettingsError::BadKeepaliveInterval);
      // A refused load has no settings to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(s) << errorName(s.error());
    EXPECT_EQ(s->keepaliveIntervalMs, c.ms);
    EXPECT_EQ(s->settingsFile, dir.path() + "/settings.json");
  }
}

// The texts shown for settings errors give the full path of the file and what fixes it.
TEST(ConnectionSettings, ErrorTextsNameTheFileAndTheFix) {
  const std::string dir = "/home/me/.config/velmoterm";
  // rfind with position 0 can match only at the start: it gives 0 when the message begins with
  // this text and npos otherwise. The rest of the message is left free to change.
  EXPECT_EQ(
      describe(SettingsError::FileMissing, dir)
          .rfind("settings file /home/me/.config/velmoterm/settings.json not found: create it with "
                 "{\"ssh\": {\"host\": ",
                 0),
      0u);
  EXPECT_EQ(
      describe(SettingsError::NotJson, dir)
          .rfind("settings file /home/me/.config/velmoterm/settings.json is not a JSON object: "
                 "correct it",
                 0),
      0u);
  EXPECT_EQ(describe(SettingsError::IdentityTooOpen, dir),
            "ssh identity file /home/me/.config/velmoterm/ssh_identity is readable or writable "
            "by others: chmod 600 /home/me/.config/velmoterm/ssh_identity");
  EXPECT_EQ(describe(SettingsError::MissingHost, dir),
            "ssh host not configured (ssh.host): correct it in "
            "/home/me/.config/velmoterm/settings.json");
}

// A FIFO in place of either file is refused at once instead of blocking the open.
TEST(ConnectionSettings, FifosAreRefusedWithoutWaiting) {
  struct Case {
    const char* fifo;
    SettingsError error;
  };
  for (const Case& c : {Case{"settings.json", SettingsError::FileUnreadable},
                        Case{"ssh_identity", SettingsError::IdentityUnreadable}}) {
    SettingsDir dir;
    // Both files start out valid and only one is then replaced, so the error can come only from
    // the FIFO.
    dir.write("settings.json", R"({"ssh": {"host": "h", "user": "u"}})");
    dir.write("ssh_identity", TestKey::generate().seedBase64);
    const std::string fifo = dir.path() + "/" + c.fifo;
    // mkfifo fails if the path exists, so the regular file has to go first.
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // load runs on its own thread so that a blocked open shows up as a timeout instead of hanging
    // the test. The lambda holds dir by reference, which is fine because get() below returns
    // before dir is destroyed.
    auto loaded =
        std::async(std::launch::async, [&] { return VelmoTermConnection::load(dir.path()); });
    const bool finished = loaded.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Without this step get() would wait for the blocked thread for ever.
    if (!finished) {
      // Lets a blocked open go on: a writer appears and leaves.
      ::close(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    }
    auto s = loaded.get();
    EXPECT_TRUE(finished) << c.fifo << ": the open waited for a writer";
    ASSERT_FALSE(s) << c.fifo;
    EXPECT_EQ(s.error(), c.error) << c.fifo;
  }
}

// A text kept XOR-masked, so that looking for it does not put it into memory.
struct MaskedText {
  // XOR with the same value twice gives the byte back: 'A' is 0x41, stored as 0x1B, and 0x1B ^
  // 0x5A is 0x41 again.
  static constexpr unsigned char kMask = 0x5A;
  std::string masked;
  // Only the masked form is stored here. The caller's own copy of the text stays readable until
  // the caller wipes it.
  explicit MaskedText(std::string_view text) {
    for (char c : text)
      masked += static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
  }
  // Candidates are found by their first byte with memchr: the pages searched are hundreds
  // of megabytes under the address sanitizer, too many for a byte loop in a debug build.
  bool in(std::string_view bytes) const {
    // An empty text is held by anything; returning here also keeps masked[0] below valid.
    if (masked.empty()) return true;
    // Keeps the subtraction for last from wrapping below zero.
    if (bytes.size() < masked.size()) return false;
    const int first = static_cast<unsigned char>(masked[0]) ^ kMask;
    const char* p = bytes.data();
    // The last place where a whole match still fits: for 10 bytes and a text of 4 it is offset 6.
    // It is itself a valid start, hence the + 1 in the memchr length.
    const char* const last = bytes.data() + (bytes.size() - masked.size());
    while (p <= last) {
      p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
      if (p == nullptr) return false;
      // The first byte already matched. The others are masked one at a time for the comparison, so
      // the clear text is never rebuilt in memory.
      size_t k = 1;
      while (k < masked.size() &&
             (static_cast<unsigned char>(p[k]) ^ kMask) == static_cast<unsigned char>(masked[k]))
        ++k;
      if (k == masked.size()) return true;
      // Moves on by one byte, not by k, since matches can overlap: looking for "aab" in "aaab"
      // fails at offset 0 after two equal bytes, yet succeeds at offset 1.
      ++p;
    }
    return false;
  }
};

// True when some resident, writable page of this process holds `text`. The pages are read
// through /proc/self/mem, which the address sanitizer does not watch (heap redzones and
// freed blocks are read too).
bool memoryHolds(const MaskedText& text) {
  // A failed open also gives false, the same as "not found", so a caller has to see a true result
  // first before it can rely on a false one.
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  std::ifstream maps("/proc/self/maps");
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::string buffer;
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    // The permissions field looks like "rw-p"; mappings that are not both readable and writable
    // are passed over.
    if (perms.rfind("rw", 0) != 0) continue;
    // The range is two hexadecimal addresses with the end exclusive: "1000-3000" covers 0x2000
    // bytes, two pages of 4096.
    const uintptr_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (end - begin > (uintptr_t(1) << 32)) continue;  // sanitizer shadow and reserves
    // mincore fills one byte per page, so the length is rounded up to whole pages. Its low bit
    // tells whether the page is resident.
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) continue;
    // Each run of resident pages is read and searched as one.
    for (size_t i = 0; !found && i < resident.size();) {
      if ((resident[i] & 1) == 0) {
        ++i;
        continue;
      }
      // Runs are read whole so that a text lying across a page boundary is found. Flags 1, 1, 0, 1
      // give one read of two pages and one of a single page.
      size_t j = i;
      while (j < resident.size() && (resident[j] & 1) != 0)
        ++j;
      buffer.resize((j - i) * page);
      const ssize_t got =
          ::pread(mem, buffer.data(), buffer.size(), static_cast<off_t>(begin + i * page));
      // pread may return less than asked, so only the bytes it delivered are searched; on an error
      // the run counts as not holding the text.
      if (got > 0) found = text.in(std::string_view(buffer.data(), static_cast<size_t>(got)));
      i = j;
    }
  }
  // After a hit the buffer holds a clear copy of the text, which a later scan could find in freed
  // memory. The loops stop at the first hit, so that copy lies within the buffer's current size.
  sodium_memzero(buffer.data(), buffer.size());
  ::close(mem);
  return found;
}

TEST(PrivateKey, TheSeedTextIsWipedOnceTheSessionHasItsKey) {
  TestKey key = TestKey::generate();
  // The masked copy has to be made before the key's own text is wiped below.
  const MaskedText seed(key.seedBase64);
  ConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.username = "me";
  settings.privateKeyRawBase64 = key.seedBase64;
  sodium_memzero(key.seedBase64.data(), key.seedBase64.size());
  // Only the settings hold the text now.
  ASSERT_TRUE(memoryHolds(seed)) << "the scan does not see the live settings";
  // The settings are moved, not copied, so the test keeps no second copy of the seed that the next
  // scan would find.
  auto session = SSHClientSession::create(std::move(settings), {});
  ASSERT_TRUE(session) << session.error();
  // The scan runs while the session is still alive, so it covers what the session itself keeps,
  // not just what is left after reset.
  EXPECT_FALSE(memoryHolds(seed)) << "the seed text is still in memory";
  session->reset();
}

}  // namespace
}  // namespace velmoterm::ssh
