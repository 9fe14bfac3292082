// The file, temporary-file and shared-memory media: refused under the remote policy
// before the file system is touched, and read safely where a local host allows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "kitty_image_support.h"
#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/kitty/graphics_image.h"

namespace nuvix::terminal::kitty {
namespace {

namespace fs = std::filesystem;
using test::transmitCommand;

// The image id is fixed at 1. Format, width and height keep their defaults unless the caller sets
// them on the result.
Transmission medium(Medium m, uint32_t size = 0, uint32_t offset = 0) {
  Transmission t;
  t.medium = m;
  t.size = size;
  t.offset = offset;
  t.image_id = 1;
  return t;
}

// The path travels as the command's payload, the way pixel data would for a direct transmission.
// Taking a string_view keeps the length explicit, so a test can pass a path with a NUL byte inside
// it.
Result<LoadingImage, ImageError> loadFrom(const Transmission& t, std::string_view path,
                                          MediaPolicy policy = MediaPolicy::local_files,
                                          Allocator a = Allocator::heap()) {
  return LoadingImage::init(a, transmitCommand(t, path), policy);
}

// Byte i is 'a' + i % 26, so the first byte of a partial read shows where it began: offset 90
// gives 90 % 26 = 12, an 'm'. A failed ASSERT leaves this helper but not the test that called it.
void writeFile(const fs::path& p, size_t n) {
  std::string bytes(n, 'x');
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>('a' + i % 26);
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, n, f);
  std::fclose(f);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The name is kept as a bare pointer and must outlive the object; the callers pass literals. The
  // old value is copied because a later setenv may invalidate what getenv returned. A null value
  // removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // The optional tells a variable that was unset from one that was set to an empty string, so both
  // states come back exactly.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test a fresh directory and removes it with its contents afterwards. Files made
// elsewhere, such as in /dev/shm or the working directory, are not covered and have to be removed
// by the test itself.
class KittyMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/nuvix-kitty-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(KittyMedia, RemotePolicyRefusesEveryLocalMedium) {
  // The name is one that a permitted temporary-file load accepts and deletes, which is what gives
  // the existence check at the end its meaning.
  const fs::path file = dir_ / "tty-graphics-protocol-1.rgba";
  writeFile(file, 4);
  for (Medium m : {Medium::file, Medium::temporary_file, Medium::shared_memory}) {
    auto r = loadFrom(medium(m), file.string(), MediaPolicy::direct_only);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ImageError::UnsupportedMedium);
    EXPECT_EQ(errorMessage(r.error()), "EINVAL: unsupported medium");
  }
  EXPECT_TRUE(fs::exists(file));  // a temporary file is not deleted either
}

// want is the number of bytes the load should yield from the 100-byte file.
struct ReadCase {
  uint32_t size, offset;
  size_t want;
};

TEST_F(KittyMedia, FileSizeAndOffset) {
  const fs::path file = dir_ / "image.rgba";
  writeFile(file, 100);
  // Size 0 means up to the end, and a larger size is only an upper bound: 200 yields 100 bytes,
  // and offset 90 with size 0 yields 10. An offset at or past the end, 100 or 150, succeeds with
  // no bytes instead of failing.
  const ReadCase cases[] = {{40, 0, 40}, {0, 0, 100}, {0, 90, 10}, {200, 0, 100},
                            {5, 95, 5},  {0, 100, 0}, {0, 150, 0}};
  for (const auto& c : cases) {
    auto r = loadFrom(medium(Medium::file, c.size, c.offset), file.string());
    ASSERT_TRUE(r) << c.size << "@" << c.offset << ": " << errorName(r.error());
    EXPECT_EQ(r->data.size(), c.want) << c.size << "@" << c.offset;
    // An empty result has no first byte to look at. For offset 95 the expected byte is 'a' + 17,
    // an 'r'.
    if (c.want > 0) {
      EXPECT_EQ(r->data.data()[0], 'a' + c.offset % 26);
    }
  }
  EXPECT_TRUE(fs::exists(file));  // a plain file stays
}

TEST_F(KittyMedia, FileThatReachesTheCapFailsBeforeAllocating) {
  nuvix::testing::LogCapture logs;
  const fs::path file = dir_ / "huge.rgba";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The length is exactly the cap, so this also pins the boundary: a file that merely equals the
    // cap is already refused.
    ASSERT_EQ(::ftruncate(fd, kMaxImageBytes), 0);  // sparse
    ::close(fd);
  }
  nuvix::testing::FailingAllocator alloc;
  auto r =
      loadFrom(medium(Medium::file), file.string(), MediaPolicy::local_files, alloc.allocator());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImageError::InvalidData);
  // The size has to be judged before a buffer is requested; otherwise a huge file could claim
  // memory before being turned down.
  EXPECT_EQ(alloc.total(), 0u);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(kitty_gfx): failed to read temporary file: error.StreamTooLong"));
  // A size below the cap reads just that much.
  auto some = loadFrom(medium(Medium::file, 16), file.string());
  ASSERT_TRUE(some);
  EXPECT_EQ(some->data.size(), 16u);
}

TEST_F(KittyMedia, FifoAnswersAnErrorWithoutHanging) {
  nuvix::testing::LogCapture logs;
  const fs::path fifo = dir_ / "tty-graphics-protocol-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The order matters: the plain file medium leaves the FIFO in place for the second round, while
  // the temporary one deletes it.
  for (Medium m : {Medium::file, Medium::temporary_file}) {
    // Opening a FIFO for reading normally blocks until a writer appears, so the load runs on its
    // own thread and the test can time out. Success becomes an empty optional, which then fails
    // the comparison with InvalidData.
    auto pending = std::async(std::launch::async, [&] {
      auto r = loadFrom(medium(m), fifo.string());
      return r ? std::optional<ImageError>() : std::optional<ImageError>(r.error());
    });
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release the blocked reader so the test can end, then fail.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // With a reader waiting, the non-blocking open succeeds, and closing it again gives that
      // reader end of file. Without a reader the open fails at once, so this step cannot hang
      // either.
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "loading from a FIFO blocked";
      pending.wait();
      return;
    }
    EXPECT_EQ(pending.get(), ImageError::InvalidData);
  }
  // The attempt as a temporary file deleted it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo)));
  EXPECT_TRUE(
      logs.hasStderrLine("warning(kitty_gfx): file is not a regular file kind=.named_pipe"));
}

TEST_F(KittyMedia, NonRegularAndSystemPaths) {
  nuvix::testing::LogCapture logs;
  auto dir = loadFrom(medium(Medium::file), dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), ImageError::InvalidData);
  EXPECT_TRUE(logs.hasStderrLine("warning(kitty_gfx): file is not a regular file kind=.directory"));

  for (const char* path :
       {"/dev/zero", "/dev/null", "/proc/self/status", "/sys/kernel/uevent_seqnum"}) {
    // Cleared for each path, so that the empty log checked below belongs to this path alone.
    logs.clear();
    auto r = loadFrom(medium(Medium::file), path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), ImageError::InvalidData) << path;
    EXPECT_EQ(logs.stderrText(), "") << path;  // refused before opening
  }

  // A link does not smuggle a system path past the check: the resolved path counts.
  fs::create_symlink("/proc/self/status", dir_ / "status");
  // The link sits in an ordinary directory and has a harmless name. An empty log again shows that
  // the refusal came before the target was opened and its kind examined.
  logs.clear();
  auto linked = loadFrom(medium(Medium::file), (dir_ / "status").string());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), ImageError::InvalidData);
  EXPECT_EQ(logs.stderrText(), "");

  auto missing = loadFrom(medium(Medium::file), (dir_ / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(kitty_gfx): failed to get absolute path: error.FileNotFound"));
  // The explicit length of 8 keeps the NUL and the 'b' after it. Built from the bare literal, the
  // view would end after "/tmp/a", and a different path would be tested.
  auto nul = loadFrom(medium(Medium::file), std::string_view("/tmp/a\0b", 8));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), ImageError::InvalidData);
  EXPECT_TRUE(logs.hasStderrLine("warning(kitty_gfx): failed to get absolute path: BadPathName"));
  // One path component of 1024 bytes, far above the usual 255-byte limit for a file name, so the
  // failure is its length and not a missing file.
  const std::string long_path(1024, 'a');
  EXPECT_EQ(loadFrom(medium(Medium::file), long_path).error(), ImageError::InvalidData);
  EXPECT_TRUE(
      logs.hasStderrLine("warning(kitty_gfx): failed to get absolute path: error.NameTooLong"));
}

TEST_F(KittyMedia, DevShmFilesAreAllowed) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // This lies outside dir_, so TearDown will not remove it. The process id keeps test processes
  // running side by side from sharing the file.
  const fs::path file = "/dev/shm/nuvix-kitty-" + std::to_string(::getpid());
  writeFile(file, 12);
  auto r = loadFrom(medium(Medium::file), file.string());
  // Removed before the assertion, so a failed load leaves nothing behind in /dev/shm.
  fs::remove(file);
  ASSERT_TRUE(r) << errorName(r.error());
  EXPECT_EQ(r->data.size(), 12u);
}

TEST_F(KittyMedia, TemporaryFiles) {
  // Named correctly in the temporary directory: read, then deleted, even though the
  // contents are no image.
  const fs::path good = dir_ / "tty-graphics-protocol-abc";
  writeFile(good, 10);
  Transmission one_pixel = medium(Medium::temporary_file);
  one_pixel.width = one_pixel.height = 1;
  auto r = loadFrom(one_pixel, good.string());
  ASSERT_TRUE(r) << errorName(r.error());
  EXPECT_EQ(r->data.size(), 10u);
  EXPECT_FALSE(fs::exists(good));
  // Loading does not judge the bytes; complete() does. Ten bytes are no valid 1 x 1 image, and by
  // the time that is noticed the file has already been deleted.
  EXPECT_EQ(r->complete().error(), ImageError::InvalidData);

  // Wrongly named: refused, and the file stays.
  const fs::path wrong = dir_ / "x.png";
  writeFile(wrong, 10);
  auto w = loadFrom(medium(Medium::temporary_file), wrong.string());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), ImageError::TemporaryFileNotNamedCorrectly);
  EXPECT_EQ(errorMessage(w.error()), "EINVAL: temporary file not named correctly");
  EXPECT_TRUE(fs::exists(wrong));
}

TEST_F(KittyMedia, TemporaryDirectoryComparesWholeComponents) {
  // Outside /tmp and /dev/shm, so only TMPDIR can admit the files.
  const fs::path base = fs::current_path() / ("kitty-media-" + std::to_string(::getpid()));
  // rfind with position 0 tests for a prefix. The check comes before any directory is made, so a
  // skipped test leaves nothing to tidy up.
  if (base.string().rfind("/tmp", 0) == 0 || base.string().rfind("/dev/shm", 0) == 0)
    GTEST_SKIP() << "the working directory is a temporary directory";
  fs::create_directories(base / "tmp");
  fs::create_directories(base / "tmpfoo");
  const fs::path inside = base / "tmp" / "tty-graphics-protocol-1";
  // "tmp" is a string prefix of "tmpfoo", so a plain prefix comparison would wrongly admit this
  // file when TMPDIR is base/tmp.
  const fs::path sibling = base / "tmpfoo" / "tty-graphics-protocol-2";
  writeFile(inside, 4);
  writeFile(sibling, 4);

  {
    ScopedEnv tmpdir("TMPDIR", (base / "tmp").c_str());
    auto s = loadFrom(medium(Medium::temporary_file), sibling.string());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), ImageError::TemporaryFileNotInTempDir);
    EXPECT_TRUE(fs::exists(sibling));
    auto i = loadFrom(medium(Medium::temporary_file), inside.string());
    EXPECT_TRUE(i) << errorName(i.error());
    EXPECT_FALSE(fs::exists(inside));
  }
  {
    // TMP counts when TMPDIR is absent, also through its real path and with a trailing '/'.
    fs::create_symlink(base / "tmpfoo", base / "link");
    // TMPDIR has to be absent here, because TMP is expected to count just in that case.
    ScopedEnv tmpdir("TMPDIR", nullptr);
    // TMP names the link while the file is given under the real directory tmpfoo, so the two match
    // only after the link has been resolved.
    ScopedEnv tmp("TMP", (base / "link/").c_str());
    auto s = loadFrom(medium(Medium::temporary_file), sibling.string());
    EXPECT_TRUE(s) << errorName(s.error());
    EXPECT_FALSE(fs::exists(sibling));
  }
  // base is not inside dir_, so the test removes it itself.
  fs::remove_all(base);
}

// A shared-memory object whose byte i has the value i, so a byte read back tells its offset. The
// name depends on the process id alone and creation is exclusive, so two of these must not exist
// at once; the tests give each its own block.
class ShmObject {
 public:
  ShmObject(size_t size) : name_("/nuvix-kitty-" + std::to_string(::getpid())) {
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>(i);
    // The write also gives the new object its length. EXPECT is used because GoogleTest's ASSERT
    // macros cannot return from a constructor.
    EXPECT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    ::close(fd);
  }
  // Usually the loader has unlinked the name already. The call then fails harmlessly, and its
  // result is ignored.
  ~ShmObject() { ::shm_unlink(name_.c_str()); }
  const std::string& name() const { return name_; }
  // Opens without O_CREAT, so asking does not bring the object into being.
  bool exists() const {
    const int fd = ::shm_open(name_.c_str(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

 private:
  std::string name_;
};

TEST_F(KittyMedia, SharedMemory) {
  nuvix::testing::LogCapture logs;
  Transmission t = medium(Medium::shared_memory);
  t.format = Format::rgb;
  // 2 x 2 pixels of 3 bytes each make the 12 bytes that the blocks below measure their objects
  // against.
  t.width = 2;
  t.height = 2;
  {
    ShmObject small(10);
    auto r = loadFrom(t, small.name());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ImageError::InvalidData);
    EXPECT_TRUE(logs.hasStderrLine(
        "warning(kitty_gfx): shared memory size too small expected=12 actual=10"));
    EXPECT_FALSE(small.exists());  // unlinked once opened
  }
  {
    ShmObject exact(16);
    auto r = loadFrom(t, exact.name());
    ASSERT_TRUE(r) << errorName(r.error());
    EXPECT_EQ(r->data.size(), 12u);  // the image's length, not the object's
    EXPECT_FALSE(exact.exists());
    auto img = r->complete();
    EXPECT_TRUE(img) << errorName(img.error());
  }
  {
    ShmObject part(12);
    // Offset 2 and size 4 select bytes 2 to 5, so the first byte read has the value 2.
    Transmission o = t;
    o.offset = 2;
    o.size = 4;
    auto r = loadFrom(o, part.name());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data.size(), 4u);
    EXPECT_EQ(r->data.data()[0], 2);
  }
  {
    ShmObject beyond(12);
    Transmission o = t;
    // One past the 12-byte end. Unlike the file medium, which yields no bytes for such an offset,
    // shared memory reports an error.
    o.offset = 13;
    EXPECT_EQ(loadFrom(o, beyond.name()).error(), ImageError::InvalidData);
  }
  {
    // Dimensions whose byte count overflows 64 bits cannot be satisfied.
    ShmObject any(12);
    Transmission o = t;
    o.format = Format::rgba;
    // The pixel count alone still just fits in 64 bits; four bytes per pixel push it over. A
    // wrapped product could look small enough for the 12-byte object and let the load through.
    o.width = 0xffffffff;
    o.height = 0xffffffff;
    EXPECT_EQ(loadFrom(o, any.name()).error(), ImageError::InvalidData);
  }
  logs.clear();
  EXPECT_EQ(loadFrom(t, "/nuvix-kitty-missing").error(), ImageError::InvalidData);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): unable to open shared memory /nuvix-kitty-missing: .NOENT"));
}

}  // namespace
}  // namespace nuvix::terminal::kitty
