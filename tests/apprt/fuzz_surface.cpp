// Drives a whole headless surface through the C interface with what a remote program can
// send: the input is a small program whose operations build escape sequences (text, CSI,
// OSC, DCS, kitty graphics, floods of queries and bells, resets, unterminated strings),
// with sizes and counts reaching the real caps (kitty images up to and past 10000 pixels a
// side and the 400 MiB image cap through zlib and PNG bombs, OSC and DCS bodies past
// their caps, chunked transmissions left unfinished). The bytes go through
// nuvix_surface_write_pty_output in 64 KiB writes from a feeding thread while this thread
// ticks the app, as nuvix.h asks of a host.
//
// Each input gets a fresh surface, freed at its end, and at most kByteBudget bytes of
// output: what the surface does with them must stay within libFuzzer's -timeout and
// -rss_limit_mb (scripts/fuzz gives every target both), so a stall or a memory peak that
// a remote program can cause shows as a timeout or out-of-memory input.
#include <zlib.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "nuvix.h"

namespace {

// The most bytes one input sends to the surface. The bombs below are small on the wire
// and reach the real caps once inflated.
constexpr size_t kByteBudget = size_t{48} << 20;
constexpr size_t kMaxOps = 96;
constexpr size_t kWrite = 64 << 10;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u16() { return uint32_t{byte()} << 8 | byte(); }
  uint32_t u32() { return u16() << 16 | u16(); }
  std::string_view take(size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One run of raw deflate over `n` zeros, flushed in full: self-contained and ending on a
// byte boundary, so runs concatenate.
std::string deflateZeros(size_t n, int flush) {
  static const std::string zeros(1 << 20, '\0');
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  zs.avail_in = static_cast<uInt>(n);
  std::string out;
  char buf[1 << 16];
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    deflate(&zs, flush);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (zs.avail_out == 0);
  deflateEnd(&zs);
  return out;
}

void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8)
    out += static_cast<char>(v >> s);
}

// A zlib stream of `n` zero bytes (n of at most kMaxZeros): about a thousandth of `n`,
// so a few hundred kilobytes reach past the image cap once inflated.
constexpr size_t kMaxZeros = 420'000'000;
std::string zlibZeros(size_t n) {
  n = std::min(n, kMaxZeros);
  static const std::string mebibyte = deflateZeros(1 << 20, Z_FULL_FLUSH);
  std::string out = "\x78\xda";
  out.reserve(n / 1024 + 64);
  for (size_t i = 0; i < n >> 20; ++i)
    out += mebibyte;
  out += deflateZeros(n & ((1 << 20) - 1), Z_FINISH);
  // Adler-32 of n zeros: the first sum stays 1, the second adds 1 per byte.
  be32(out, static_cast<uint32_t>((n % 65521) << 16 | 1));
  return out;
}

void pngChunk(std::string& out, const char* type, std::string_view body) {
  be32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out.append(body);
  be32(out, static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start)));
}

// A PNG of `width` by `height` RGBA pixels, all zero, whose image data holds `rows` of its
// rows (fewer than `height`: a file cut short), its image data cut at kMaxZeros bytes.
std::string zeroPng(uint32_t width, uint32_t height, uint32_t rows) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr += std::string("\x08\x06\0\0\0", 5);
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", zlibZeros(size_t{rows} * (size_t{width} * 4 + 1)));
  pngChunk(out, "IEND", {});
  return out;
}

std::string base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    const uint32_t n = uint32_t{uint8_t(in[i])} << 16 |
                       (i + 1 < in.size() ? uint32_t{uint8_t(in[i + 1])} << 8 : 0) |
                       (i + 2 < in.size() ? uint8_t(in[i + 2]) : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < in.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Sizes the grammar picks from: small ones, the real caps and one past them.
uint32_t side(Reader& in) {
  static constexpr uint32_t kSides[] = {0,    1,    2,    3,     7,     64,    100,   1000,
                                        4096, 8944, 9999, 10000, 10001, 16384, 30000, 65535};
  const uint8_t b = in.byte();
  return b < 240 ? kSides[b % 16] : in.u32();
}
size_t length(Reader& in) {
  static constexpr size_t kLengths[] = {0,        1,
                                        16,       255,
                                        256,      4095,
                                        4096,     65536,
                                        1 << 20,  (1 << 20) + 1,
                                        4 << 20,  (4 << 20) + 1,
                                        10 << 20, 32 << 20,
                                        0,        0};
  const uint8_t b = in.byte();
  return b % 16 < 14 ? kLengths[b % 16] : in.u32() % (64 << 20);
}

// The output one input builds, within the budget.
class Program {
 public:
  explicit Program(Reader& in) : in_(in) {}

  std::string out;

  bool room(size_t n) const { return out.size() + n <= kByteBudget; }
  void put(std::string_view s) {
    if (room(s.size())) out.append(s);
  }
  void repeat(std::string_view s, size_t count) {
    count = std::min(count, (kByteBudget - out.size()) / std::max<size_t>(s.size(), 1));
    for (size_t i = 0; i < count; ++i)
      out.append(s);
  }
  // `n` bytes of a body: up to 32 bytes of the input, padded with a letter.
  void body(size_t n) {
    n = std::min(n, kByteBudget - out.size());
    const std::string_view given = in_.take(std::min<size_t>(n, in_.byte() % 33));
    out.append(given);
    out.append(n - given.size(), 'x');
  }
  void terminator() {
    switch (in_.byte() % 4) {
      case 0:
        put("\x1b\\");
        break;
      case 1:
        put("\a");
        break;
      case 2:
        break;  // left open: what follows is swallowed, or ends it
      default:
        put("\x18");  // CAN
    }
  }

  void csi() {
    static constexpr std::string_view kFinals = "@ABCDEFGHIJKLMPSTXZ`abcdefghlmnpqrstuxz";
    static constexpr std::string_view kPrefixes[] = {"", "?", ">", "=", "<", " ", "$", "!"};
    std::string s = "\x1b[";
    s += kPrefixes[in_.byte() % 8];
    const int params = in_.byte() % 6;
    for (int i = 0; i < params; ++i) {
      if (i) s += ';';
      const uint8_t b = in_.byte();
      s += std::to_string(b < 200 ? b : b < 250 ? in_.u16() : in_.u32());
    }
    const uint8_t f = in_.byte();
    if (f % 5 == 0) s += "$";
    s += kFinals[f % kFinals.size()];
    put(s);
  }

  void osc() {
    static constexpr std::string_view kKinds[] = {
        "0;",   "2;",           "4;1;", "4;1;?", "7;file://h/", "8;;",  "8;id=a;http://x/",
        "10;?", "11;?",         "12;?", "52;c;", "52;c;?",      "104;", "133;A",
        "9;",   "777;notify;t;"};
    put("\x1b]");
    put(kKinds[in_.byte() % 16]);
    body(length(in_));
    terminator();
  }

  void dcs() {
    static constexpr std::string_view kKinds[] = {"+q", "+q544e", "$qm", "$q\"p", "1000p", "q"};
    put("\x1bP");
    put(kKinds[in_.byte() % 6]);
    body(length(in_));
    terminator();
  }

  // The pixels of a kitty image as the grammar chooses them.
  std::string kittyData(uint32_t w, uint32_t h, std::string& keys) {
    const uint8_t kind = in_.byte() % 8;
    switch (kind) {
      case 0: {  // raw pixels of the declared size, as far as the budget goes
        const uint64_t n = uint64_t{w} * h * 4;
        return std::string(static_cast<size_t>(std::min<uint64_t>(n, kByteBudget / 2)), '\x7f');
      }
      case 1:  // a zlib stream of zeros, of the declared size or one of the caps
        keys += ",o=z";
        return zlibZeros(std::min<uint64_t>(uint64_t{w} * h * 4, 419'430'401));
      case 2:
        keys += ",o=z";
        return zlibZeros(in_.byte() % 2 ? 419'430'401 : 320'000'001);
      case 3:  // a PNG bomb of the chosen size, whole or cut short
        keys += ",f=100";
        return zeroPng(w, h, in_.byte() % 2 ? h : h / 2);
      case 4:
        keys += ",f=100";
        return zeroPng(w % 10001, h % 10001, h % 10001);
      case 5:  // a PNG inside a zlib stream
        keys += ",f=100,o=z";
        return zlibZeros(length(in_));
      default:  // bytes of the input
        return std::string(in_.take(in_.byte()));
    }
  }

  void kitty() {
    static constexpr std::string_view kActions[] = {"t", "T", "q", "t"};
    const uint32_t w = side(in_);
    const uint32_t h = side(in_);
    const uint32_t id = in_.byte() % 5;
    std::string keys = "a=" + std::string(kActions[in_.byte() % 4]) + ",s=" + std::to_string(w) +
                       ",v=" + std::to_string(h);
    if (id) keys += ",i=" + std::to_string(id);
    if (in_.byte() % 3 == 0) keys += ",q=2";
    const std::string data = base64(kittyData(w, h, keys));
    if (!room(data.size() + 64)) return;
    // In chunks: 4096 bytes (a multiple of 4), or the whole payload in one.
    const uint8_t mode = in_.byte() % 4;
    const size_t chunk = mode == 0 ? data.size() : 4096;
    const bool unfinished = mode == 3;
    for (size_t at = 0; at < data.size() || at == 0; at += chunk) {
      const bool last = at + chunk >= data.size();
      std::string head = at == 0 ? "\x1b_G" + keys : "\x1b_G";
      if (chunk != data.size()) head += at == 0 ? ",m=" : "m=";
      if (chunk != data.size()) head += last && !unfinished ? "0" : "1";
      put(head + ";");
      put(std::string_view(data).substr(at, chunk));
      put("\x1b\\");
      if (data.empty()) break;
    }
  }

  void kittyOther() {
    static constexpr std::string_view kCommands[] = {
        "a=p,i=1",          "a=p,i=2,c=5,r=5",
        "a=p,i=1,U=1",      "a=d,d=A",
        "a=d,d=a",          "a=d,d=i,i=1",
        "a=d,d=c",          "a=d,d=z,z=0",
        "a=p,i=1,z=-1,C=1", "a=p,i=3,x=9999,y=9999,w=1,h=1"};
    put("\x1b_G");
    put(kCommands[in_.byte() % 10]);
    put("\x1b\\");
  }

  void flood() {
    static constexpr std::string_view kItems[] = {
        "\x1b[6n",      "\x1b[c",           "\a",           "\x1b]2;t\a", "\x1b[>q",
        "\x1b[?2026$p", "\x1b]52;c;YQ==\a", "\x1b]52;c;?\a"};
    const std::string_view item = kItems[in_.byte() % 8];
    const uint8_t b = in_.byte();
    repeat(item, b < 128 ? b : b < 250 ? size_t{b} * 100 : 1'000'000);
  }

  void reset() {
    static constexpr std::string_view kResets[] = {
        "\x1b"
        "c",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[3J",
        "\x1b[2J",
        "\x1b[?47h",
        "\x1b[!p",
        "\x1b[?2026h"};
    put(kResets[in_.byte() % 8]);
  }

  void text() {
    const uint8_t b = in_.byte();
    if (b < 200) {
      put(in_.take(b % 64 + 1));
      return;
    }
    // Many lines: scrollback fills and its pages recycle.
    repeat("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\r\n",
           size_t{in_.u16()} * 16);
  }

  Reader& in_;
};

struct Host {
  nuvix_config_t config = nullptr;
  nuvix_app_t app = nullptr;
  void* view = nullptr;
};

void discard(void*, const uint8_t*, size_t) {}

Host& host() {
  static Host h = [] {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // Fonts from one known folder, so that every run builds the same grid quickly.
    char dir[] = "/tmp/nuvix-fuzz-surface-XXXXXX";
    if (mkdtemp(dir) != nullptr) {
      static std::string path = std::string(dir) + "/fonts.conf";
      if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f,
                     "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                     "  <dir>/usr/share/fonts/truetype/jetbrains-mono</dir>\n"
                     "  <cachedir>%s</cachedir>\n</fontconfig>\n",
                     dir);
        std::fclose(f);
        setenv("FONTCONFIG_FILE", path.c_str(), 1);
      }
    }
    // No nuvix_init: the process-wide start-up loads oniguruma, whose POSIX regex
    // symbols interpose glibc's under the sanitizers and hang Mesa's configuration
    // parser; a surface needs none of it (the apprt tests run without it too).
    Host made;
    made.config = nuvix_config_new();
    nuvix_config_finalize(made.config);
    static nuvix_runtime_config_s runtime{};
    runtime.action_cb = [](nuvix_app_t, nuvix_target_s, nuvix_action_s) { return false; };
    made.app = nuvix_app_new(&runtime, made.config);
    made.view = nuvix_headless_view_new();
    if (made.app == nullptr || made.view == nullptr) std::abort();
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& h = host();
  Reader in(data, size);
  Program p(in);
  for (size_t op = 0; op < kMaxOps && !in.done(); ++op) {
    switch (in.byte() % 10) {
      case 0:
        p.text();
        break;
      case 1:
        p.csi();
        break;
      case 2:
        p.osc();
        break;
      case 3:
        p.dcs();
        break;
      case 4:
        p.kitty();
        break;
      case 5:
        p.kittyOther();
        break;
      case 6:
        p.flood();
        break;
      case 7:
        p.reset();
        break;
      case 8: {  // an unterminated string of a chosen kind and length
        static constexpr std::string_view kOpen[] = {"\x1b_G", "\x1b]2;", "\x1bP+q", "\x1b_x"};
        p.put(kOpen[in.byte() % 4]);
        p.body(length(in));
        break;
      }
      default:
        p.put(in.take(in.byte() % 16));
    }
  }

  nuvix_surface_config_s c = nuvix_surface_config_new();
  c.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  c.platform = h.view;
  nuvix_surface_t s = nuvix_surface_new(h.app, &c);
  if (s == nullptr) std::abort();
  nuvix_surface_set_pty_input_callback(s, &discard);

  // The feed on its own thread; this one ticks the app meanwhile.
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    const std::string& out = p.out;
    for (size_t at = 0; at < out.size(); at += kWrite)
      nuvix_surface_write_pty_output(s, reinterpret_cast<const uint8_t*>(out.data() + at),
                                     std::min(kWrite, out.size() - at));
    fed = true;
  });
  while (!fed) {
    nuvix_app_tick(h.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  feeder.join();
  nuvix_app_tick(h.app);
  nuvix_surface_set_pty_input_callback(s, nullptr);
  nuvix_surface_free(s);
  nuvix_app_tick(h.app);
  return 0;
}
