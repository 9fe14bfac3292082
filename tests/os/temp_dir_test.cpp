/*
 * Checks the life of a temporary directory: where it is created, how it is named, and how it is
 * deleted with its contents. The parent comes from TMPDIR, then TMP, then /tmp, so tests set these
 * variables through ScopedEnv before calling init. The fixture gives most tests a scratch parent
 * of their own and deletes it afterwards. Deletion happens in deinit or at the end of the object's
 * life, and a failed deletion is logged.
 */
#include "os/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <cstdlib>
#include <string>

#include "os/scoped_env.h"
#include "support/log_capture.h"

namespace nuvix::os {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;

bool exists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself and not its target, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The assertions return from this helper only; the calling test goes on after a failure here.
void writeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
}

// A scratch parent directory for the test, removed at the end.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and is
    // copied only afterwards.
    char tmpl[] = "/tmp/nuvix-tempdir-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    parent_ = tmpl;
  }
  void TearDown() override {
    // deleteTree takes a directory descriptor and a path relative to it, so the root is opened and
    // the leading slash of parent_ is skipped.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    (void)deleteTree(fd, parent_.c_str() + 1);
    ::close(fd);
  }
  std::string parent_;
};

bool validName(std::string_view name) {
  if (name.size() != TempDir::kNameLength) return false;
  for (char c : name) {
    if (TempDir::b64_encoder.find(c) == std::string_view::npos) return false;
  }
  return true;
}

TEST_F(TempDirTest, CreatesANamedDirectoryInTMPDIRAndDeletesIt) {
  ScopedEnv tmpdir("TMPDIR", parent_.c_str());
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(validName(dir->name())) << dir->name();
  const std::string path = parent_ + "/" + std::string(dir->name());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The handle is the directory itself.
  struct stat via_fd {};
  ASSERT_EQ(::fstat(dir->dirFd(), &via_fd), 0);
  // Equal inode numbers show that the descriptor refers to the directory found under the expected
  // path.
  EXPECT_EQ(via_fd.st_ino, st.st_ino);
  dir->deinit();
  EXPECT_FALSE(exists(path));
  dir->deinit();  // a second call does nothing
}

TEST_F(TempDirTest, TMPIsUsedWhenTMPDIRIsAbsent) {
  // TMPDIR must be absent, not empty: an empty value is used as it stands and makes init fail.
  ScopedEnv tmpdir("TMPDIR", nullptr);
  ScopedEnv tmp("TMP", parent_.c_str());
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(exists(parent_ + "/" + std::string(dir->name())));
}

TEST(TempDir, DefaultsToSlashTmp) {
  ScopedEnv tmpdir("TMPDIR", nullptr);
  ScopedEnv tmp("TMP", nullptr);
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(validName(dir->name()));
  const std::string path = "/tmp/" + std::string(dir->name());
  EXPECT_TRUE(exists(path));
  dir->deinit();
  EXPECT_FALSE(exists(path));
}

struct ParentCase {
  std::string tmpdir;
  FsError expected;
};

void PrintTo(const ParentCase& c, std::ostream* os) {
  *os << "TMPDIR=\"" << c.tmpdir.substr(0, 32) << "\"";
}

class TempDirParent : public ::testing::TestWithParam<ParentCase> {};

TEST_P(TempDirParent, FailsWithTheFileSystemError) {
  ScopedEnv tmpdir("TMPDIR", GetParam().tmpdir.c_str());
  LogCapture logs;
  auto dir = TempDir::init();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), GetParam().expected);
  // The error is reported through the result alone, with no line logged.
  EXPECT_EQ(logs.stderrText(), "");
}

// /etc/hostname is a regular file, so creating something beneath it gives NotDir. The last path is
// 1024 bytes long, with 1023 of them in a single name.
INSTANTIATE_TEST_SUITE_P(
    Errors, TempDirParent,
    ::testing::Values(ParentCase{"", FsError::FileNotFound},  // set but empty: not a fallback
                      ParentCase{"/nonexistent-nuvix-parent", FsError::FileNotFound},
                      ParentCase{"/etc/hostname", FsError::NotDir},
                      ParentCase{"/" + std::string(1023, 'a'), FsError::NameTooLong}));

TEST_F(TempDirTest, DeinitRemovesEverythingInside) {
  ScopedEnv tmpdir("TMPDIR", parent_.c_str());
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  const std::string path = parent_ + "/" + std::string(dir->name());
  // Two nested levels, an empty directory and a file at each level make the deletion descend and
  // then remove directories once they are empty.
  ASSERT_EQ(::mkdir((path + "/a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((path + "/a/b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((path + "/empty").c_str(), 0755), 0);
  writeFile(path + "/top.txt");
  writeFile(path + "/a/mid.txt");
  writeFile(path + "/a/b/deep.txt");
  dir->deinit();
  EXPECT_FALSE(exists(path));
}

TEST_F(TempDirTest, DeinitDoesNotFollowLinksOut) {
  ScopedEnv tmpdir("TMPDIR", parent_.c_str());
  const std::string outside = parent_ + "/outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  writeFile(outside + "/keep.txt");
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  const std::string path = parent_ + "/" + std::string(dir->name());
  // One link leads to a directory and one to a file. Both links must be removed as entries of
  // their own; following them would delete keep.txt.
  ASSERT_EQ(::symlink(outside.c_str(), (path + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (path + "/file-link").c_str()), 0);
  dir->deinit();
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(exists(outside + "/keep.txt"));
}

TEST_F(TempDirTest, FailedDeletionIsLogged) {
  ScopedEnv tmpdir("TMPDIR", parent_.c_str());
  auto dir = TempDir::init();
  ASSERT_TRUE(dir);
  const std::string path = parent_ + "/" + std::string(dir->name());
  // Removing the directory beforehand makes the deletion in deinit fail with FileNotFound.
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  LogCapture logs;
  dir->deinit();
  EXPECT_TRUE(logs.hasStderrLine("error(tempdir): error deleting temp dir err=error.FileNotFound"));
}

TEST_F(TempDirTest, NamesDifferAndAMovedDirIsDeletedOnce) {
  ScopedEnv tmpdir("TMPDIR", parent_.c_str());
  auto a = TempDir::init();
  auto b = TempDir::init();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->name(), b->name());
  const std::string path = parent_ + "/" + std::string(a->name());
  LogCapture logs;
  {
    // The move hands over the duty to delete, so the directory goes when moved is destroyed at the
    // end of this block.
    TempDir moved = std::move(*a);
    EXPECT_TRUE(exists(path));
  }
  EXPECT_FALSE(exists(path));
  // The moved-from object has nothing to delete. A second attempt would log FileNotFound, which
  // the empty capture rules out.
  a->deinit();
  EXPECT_EQ(logs.stderrText(), "");
}

TEST(TempDirName, EncodesWithTheUrlSafeAlphabet) {
  uint8_t counting[16];
  for (int i = 0; i < 16; ++i)
    counting[i] = static_cast<uint8_t>(i);
  // 16 bytes are 128 bits, which take 22 characters of 6 bits without padding signs. Bytes 0, 1
  // and 2 split into 0, 0, 4 and 2, giving AAEC. The name is read as a C string, so it must be
  // terminated.
  EXPECT_EQ(std::string(TempDir::encodeName(counting).data()), "AAECAwQFBgcICQoLDA0ODw");
  uint8_t ones[16];
  for (auto& b : ones)
    b = 0xff;
  // 21 groups of six ones give 63, an underscore. The last two ones are filled with four zeros to
  // 110000, which is 48, or w.
  EXPECT_EQ(std::string(TempDir::encodeName(ones).data()), "_____________________w");
  // The bytes fb ef be split into four groups of 62, the dash. The final f8 gives one more dash
  // and two zero bits, which become A.
  uint8_t dashes[16] = {0xfb, 0xef, 0xbe, 0xfb, 0xef, 0xbe, 0xfb, 0xef,
                        0xbe, 0xfb, 0xef, 0xbe, 0xfb, 0xef, 0xbe, 0xf8};
  EXPECT_EQ(std::string(TempDir::encodeName(dashes).data()), "---------------------A");
}

}  // namespace
}  // namespace nuvix::os
