// The configuration's C entry points and nuvix_config_get, the reader of one value in
// its C form.
#include <cstring>
#include <new>

#include "config/c_handle.h"
#include "config/clone.h"
#include "config/files.h"
#include "config/finalize.h"
#include "config/load.h"
#include "config/values.h"
#include "nuvix.h"
#include "os/log.h"


namespace nuvix::config {
namespace {

constexpr log::Scoped kLog{"config"};

// Copies the bytes of v with memcpy, so out need not be aligned. No size is passed: the caller
// must supply room for the C type that belongs to the key.
template <class T>
void store(void* out, const T& v) {
  std::memcpy(out, &v, sizeof v);
}

nuvix_config_color_s cColor(Color c) {
  return {c.r, c.g, c.b};
}

uint64_t millis(Duration d) {
  // 4294967296 ms and longer are capped at 4294967295, the largest 32-bit count; shorter times
  // lose the part below a millisecond, so 1'500'000 ns gives 1.
  if (d.ns >= 4'294'967'296'000'000ull) return 4294967295ull;
  return d.ns / 1'000'000;
}

// One overload per served kind; the catch-all serves nothing.
template <class T>
bool get(void*, const T&) {
  // A key whose type has no overload below lands here: the caller gets false and out stays
  // untouched.
  return false;
}
inline bool get(void* out, const bool& v) {
  store(out, v);
  return true;
}
inline bool get(void* out, const std::optional<bool>& v) {
  // An unset optional is reported as false before anything is written, so a default the caller put
  // in out survives.
  return v && get(out, *v);
}
inline bool get(void* out, const uint8_t& v) {
  store(out, static_cast<uint32_t>(v));
  return true;
}
inline bool get(void* out, const uint32_t& v) {
  store(out, v);
  return true;
}
inline bool get(void* out, const float& v) {
  store(out, v);
  return true;
}
inline bool get(void* out, const double& v) {
  store(out, v);
  return true;
}
inline bool get(void* out, const Duration& v) {
  store(out, millis(v));
  return true;
}
inline bool get(void* out, const std::optional<Duration>& v) {
  return v && get(out, *v);
}
inline bool get(void* out, const Color& v) {
  store(out, cColor(v));
  return true;
}
inline bool get(void* out, const std::optional<Color>& v) {
  return v && get(out, *v);
}
inline bool get(void* out, const Palette& v) {
  nuvix_config_palette_s p;
  for (size_t i = 0; i < 256; ++i)
    p.colors[i] = cColor(v[i]);
  store(out, p);
  return true;
}
inline bool get(void* out, const std::optional<int16_t>& v) {
  if (!v) return false;
  store(out, *v);
  return true;
}
template <ConfigFlags F>
bool get(void* out, const F& v) {
  store(out, flagBits(v));
  return true;
}
template <ConfigEnum E>
bool get(void* out, const E& v) {
  // The caller receives a pointer to the name, not a number, and must not free it.
  const char* name = enumName(v).data();  // literals: NUL-terminated
  store(out, name);
  return true;
}
template <ConfigEnum E>
bool get(void* out, const std::optional<E>& v) {
  return v && get(out, *v);
}
inline bool get(void* out, const std::optional<std::string_view>& v) {
  // Unlike the other optionals, an unset text counts as served: the result is true and the pointer
  // null. A set one is borrowed and must not be used after the record is freed.
  const char* p = v ? v->data() : nullptr;  // arena copies are NUL-terminated
  store(out, p);
  return true;
}
// Folds the variants into one int16_t: off is 0, on is 20, an explicit radius stands for itself,
// and the two glass styles take the negative values -1 and -2.
inline bool get(void* out, const BackgroundBlur& v) {
  int16_t n = 0;
  switch (v.tag) {
    case BackgroundBlur::Tag::false_:
      n = 0;
      break;
    case BackgroundBlur::Tag::true_:
      n = 20;
      break;
    case BackgroundBlur::Tag::radius:
      n = v.radius;
      break;
    case BackgroundBlur::Tag::macos_glass_regular:
      n = -1;
      break;
    case BackgroundBlur::Tag::macos_glass_clear:
      n = -2;
      break;
  }
  store(out, n);
  return true;
}
inline bool get(void* out, const QuickTerminalSize& v) {
  auto one = [](const std::optional<QuickTerminalSize::Size>& s) {
    // An unset size keeps tag 0 from the zeroed struct. Tag 1 means percentage is the field to
    // read, tag 2 means pixels.
    nuvix_config_quick_terminal_size_one_s o{};
    o.value.pixels = 0;
    if (!s) return o;
    if (s->tag == QuickTerminalSize::Size::Tag::percentage) {
      o.tag = 1;
      o.value.percentage = s->percentage;
    } else {
      o.tag = 2;
      o.value.pixels = s->pixels;
    }
    return o;
  };
  nuvix_config_quick_terminal_size_s q{one(v.primary), one(v.secondary)};
  store(out, q);
  return true;
}
inline bool get(void* out, const std::optional<ColorList>& v) {
  if (!v) return false;
  // The list is lent without copying, so both colour types must share a layout; the assertion
  // stops the build if their sizes differ. The pointer must not outlive the record.
  static_assert(sizeof(nuvix_config_color_s) == sizeof(Color));
  nuvix_config_color_list_s l{reinterpret_cast<const nuvix_config_color_s*>(v->colors.items),
                              v->colors.size()};
  store(out, l);
  return true;
}

void logError(const char* format, LoadError e) {
  kLog.err(format, e);
}

}  // namespace

bool getValue(const Config& c, void* out, std::string_view key) {
  if (key.empty()) return false;
#define NUVIX_CONFIG_GET(field, name, type, def, traits) \
  if (key == name) return !(key_traits::traits & key_traits::c_hidden) && get(out, c.field);
  NUVIX_CONFIG_KEYS(NUVIX_CONFIG_GET)
#undef NUVIX_CONFIG_GET
  return false;
}

}  // namespace nuvix::config

using namespace nuvix;
using namespace nuvix::config;

extern "C" {

NUVIX_API void nuvix_string_free(nuvix_string_s string) {
  if (string.ptr == nullptr) return;
  // The allocator is given the size the block was allocated with: a text of 5 bytes with a
  // sentinel is freed as 6.
  const size_t size = string.sentinel ? string.len + 1 : string.len;
  if (size != 0) Allocator::heap().free(const_cast<char*>(string.ptr), size, 1);
}

NUVIX_API nuvix_config_t nuvix_config_new(void) {
  void* mem = Allocator::heap().alloc(sizeof(nuvix_config_s), alignof(nuvix_config_s));
  if (mem == nullptr) {
    kLog.err("error allocating config err={}", Error::OutOfMemory);
    return nullptr;
  }
  auto fresh = Config::makeDefault(Allocator::heap());
  if (!fresh) {
    kLog.err("error creating config err={}", fresh.error());
    Allocator::heap().free(mem, sizeof(nuvix_config_s), alignof(nuvix_config_s));
    return nullptr;
  }
  // The record is copied with its arena pointer, and the local one has no destructor that releases
  // the arena, so the handle becomes the sole owner.
  return new (mem) nuvix_config_s{*fresh};
}

NUVIX_API void nuvix_config_free(nuvix_config_t config) {
  if (config == nullptr) return;
  // Has to come before the handle's memory goes, since the arena pointer is stored there and the
  // record's destructor does not release the arena.
  config->config.deinit();
  config->~nuvix_config_s();
  Allocator::heap().free(config, sizeof(nuvix_config_s), alignof(nuvix_config_s));
}

// The copy has an arena of its own, so the two handles can be freed in either order.
NUVIX_API nuvix_config_t nuvix_config_clone(nuvix_config_t config) {
  void* mem = Allocator::heap().alloc(sizeof(nuvix_config_s), alignof(nuvix_config_s));
  if (mem == nullptr) {
    kLog.err("error allocating config err={}", Error::OutOfMemory);
    return nullptr;
  }
  auto copy = clone(config->config, Allocator::heap());
  if (!copy) {
    kLog.err("error cloning config err={}", copy.error());
    Allocator::heap().free(mem, sizeof(nuvix_config_s), alignof(nuvix_config_s));
    return nullptr;
  }
  return new (mem) nuvix_config_s{*copy};
}

NUVIX_API void nuvix_config_load_cli_args(nuvix_config_t config) {
  // A failure is only logged, here and in the other loaders; the C caller gets no result.
  if (auto r = loadCliArgs(config->config, Allocator::heap()); !r)
    logError("error loading config err={}", r.error());
}

NUVIX_API void nuvix_config_load_string(nuvix_config_t config, const char* text, size_t len) {
  // A null text is read as empty whatever len says.
  StringReader reader(std::string_view{text, text == nullptr ? 0 : len});
  LineIterator lines(reader, "");
  FileArgs source(lines);
  if (auto r = loadIter(config->config, Allocator::heap(), source); !r)
    kLog.err("error loading config from string err={}", r.error());
}

NUVIX_API void nuvix_config_load_default_files(nuvix_config_t config) {
  if (auto r = loadDefaultFiles(config->config, Allocator::heap()); !r)
    logError("error loading config err={}", r.error());
}

NUVIX_API void nuvix_config_load_recursive_files(nuvix_config_t config) {
  if (auto r = loadRecursiveFiles(config->config, Allocator::heap()); !r)
    logError("error loading config err={}", r.error());
}

NUVIX_API void nuvix_config_finalize(nuvix_config_t config) {
  if (auto r = finalize(config->config); !r) logError("error finalizing config err={}", r.error());
}

NUVIX_API uint32_t nuvix_config_diagnostics_count(nuvix_config_t config) {
  return static_cast<uint32_t>(config->config._diagnostics.size());
}

NUVIX_API nuvix_diagnostic_s nuvix_config_get_diagnostic(nuvix_config_t config, uint32_t index) {
  return {config->config._diagnostics.text(index).data()};
}

NUVIX_API nuvix_string_s nuvix_config_open_path(void) {
  auto path = openPath();
  if (!path) {
    logError("error opening config in editor err={}", path.error());
    return {nullptr, 0, false};
  }
  // One byte more for the NUL. The result has sentinel set to true, so nuvix_string_free arrives
  // at the same size.
  char* copy = static_cast<char*>(Allocator::heap().alloc(path->size() + 1, 1));
  if (copy == nullptr) {
    logError("error opening config in editor err={}", LoadError::OutOfMemory);
    return {nullptr, 0, false};
  }
  std::memcpy(copy, path->c_str(), path->size() + 1);
  return {copy, path->size(), true};
}

NUVIX_API bool nuvix_config_get(nuvix_config_t config, void* out, const char* key, size_t len) {
  if (key == nullptr) return false;
  return getValue(config->config, out, std::string_view{key, len});
}

}  // extern "C"
