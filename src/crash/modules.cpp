/*
 * Builds the list of loaded objects by walking the loader's program headers, and publishes it
 * through one atomic pointer. refreshModules() compares the loader's counters with those of the
 * last build, fills the table that is not current through addModule(), and only then switches
 * g_current. modules() just loads that pointer, so it needs no lock. The views in a Module point
 * into its own table's text pool and change when that table is refilled.
 */
#include "crash/modules.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace nuvix::crash::sentry {
namespace {

constexpr size_t kMaxModules = 512;
constexpr size_t kModuleTextPool = 96 * 1024;

// One built list. Two of them: a refresh fills the one the handler is not reading.
struct Table {
  Module modules[kMaxModules];
  size_t count = 0;
  char text[kModuleTextPool];
  size_t text_used = 0;

  std::string_view keep(std::string_view in) {
    // Text that does not fit is dropped whole, never cut; addModule() relies on the empty result.
    if (in.size() > kModuleTextPool - text_used) return {};
    char* at = text + text_used;
    std::memcpy(at, in.data(), in.size());
    text_used += in.size();
    return {at, in.size()};
  }
};

Table g_tables[2];
std::atomic<Table*> g_current{nullptr};
// Guards the counters, g_built and the static Build in refreshModules().
std::mutex g_refresh_lock;
// The loader's counts of objects added and removed when the current table was built.
unsigned long long g_adds = 0;
unsigned long long g_subs = 0;
bool g_built = false;

// The result points into `hex`, so it must be copied before that buffer goes away.
std::string_view buildIdOf(const dl_phdr_info* info, char* hex, size_t hex_cap) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    const uint8_t* end = at + ph.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
      // Name and descriptor are padded to four bytes: a 5-byte descriptor takes up 8.
      const size_t name_size = (note->n_namesz + 3) & ~size_t{3};
      const size_t desc_size = (note->n_descsz + 3) & ~size_t{3};
      const uint8_t* name = at + sizeof(ElfW(Nhdr));
      const uint8_t* desc = name + name_size;
      if (desc + note->n_descsz > end) break;
      // The length of 4 includes the terminating NUL, which memcmp() checks too.
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        static constexpr char kDigits[] = "0123456789abcdef";
        size_t n = 0;
        for (size_t k = 0; k < note->n_descsz && n + 2 <= hex_cap; ++k) {
          hex[n++] = kDigits[desc[k] >> 4];
          hex[n++] = kDigits[desc[k] & 0xF];
        }
        return {hex, n};
      }
      at = desc + desc_size;
    }
  }
  return {};
}

struct Build {
  Table* table;
  char exe[4096];
  size_t exe_len;
};

int addModule(dl_phdr_info* info, size_t, void* arg) {
  auto* build = static_cast<Build*>(arg);
  Table& t = *build->table;
  // A nonzero return ends dl_iterate_phdr(), so the objects gathered so far are kept.
  if (t.count >= kMaxModules) return 1;
  uint64_t low = UINT64_MAX, high = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<uint64_t>(low, ph.p_vaddr);
    high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
  }
  if (low == UINT64_MAX) return 0;
  // The program itself has an empty name; the vDSO has no file to read symbols from.
  std::string_view path = info->dlpi_name ? info->dlpi_name : "";
  if (path.empty()) path = {build->exe, build->exe_len};
  if (path.empty() || path.front() != '/') return 0;
  char hex[128];
  Module& m = t.modules[t.count];
  m.path = t.keep(path);
  m.build_id = t.keep(buildIdOf(info, hex, sizeof hex));
  // With a load bias of 0 and a lowest segment at 0x400000, both image_addr and image_vmaddr are
  // 0x400000. Segments covering 0x400000-0x401000 and 0x402000-0x403500 give a size of 0x3500, gap
  // included.
  m.image_addr = info->dlpi_addr + low;
  m.image_size = high - low;
  m.image_vmaddr = low;
  // If the path did not fit, the slot is not counted and the next object overwrites it.
  if (!m.path.empty()) ++t.count;
  return 0;
}

int readCounts(dl_phdr_info* info, size_t, void* arg) {
  auto* counts = static_cast<unsigned long long*>(arg);
  counts[0] = info->dlpi_adds;
  counts[1] = info->dlpi_subs;
  return 1;  // the counters are the same on every object: the first one is enough
}

}  // namespace

void refreshModules() {
  std::lock_guard lock(g_refresh_lock);
  // Read before the walk, so an object loaded in between leaves older counts stored and the next
  // call rebuilds.
  unsigned long long counts[2] = {0, 0};
  ::dl_iterate_phdr(&readCounts, counts);
  if (g_built && counts[0] == g_adds && counts[1] == g_subs) return;

  Table* next = g_current.load() == &g_tables[0] ? &g_tables[1] : &g_tables[0];
  next->count = 0;
  next->text_used = 0;
  static Build build;
  build.table = next;
  const ssize_t n = ::readlink("/proc/self/exe", build.exe, sizeof build.exe);
  // readlink() adds no terminator, hence the stored length. On failure it is 0, and addModule()
  // skips an object without a name.
  build.exe_len = n > 0 ? size_t(n) : 0;
  ::dl_iterate_phdr(&addModule, &build);
  g_current.store(next);
  g_adds = counts[0];
  g_subs = counts[1];
  g_built = true;
}

std::span<const Module> modules() {
  const Table* t = g_current.load();
  // Nothing has been published before the first refresh, so the list is empty.
  if (t == nullptr) return {};
  return {t->modules, t->count};
}

}  // namespace nuvix::crash::sentry
