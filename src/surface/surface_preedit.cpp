// Input-method composition: the text being composed, shown at the cursor until the input
// method commits it.
#include "os/log.h"
#include "simd/text.h"
#include "simd/utf8.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

constexpr log::Scoped kWindowLog{"embedded_window"};

// The code points of `bytes`; none when they are not valid UTF-8.
std::optional<std::vector<uint32_t>> decodeStrict(std::span<const uint8_t> bytes) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const size_t next = simd::decodeOne(bytes.data(), i, bytes.size(), &cp);
    const bool literal_replacement =
        next - i == 3 && bytes[i] == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] == 0xBD;
    if (cp == simd::kReplacement && !literal_replacement) return std::nullopt;
    out.push_back(cp);
    i = next;
  }
  return out;
}

}  // namespace

void Surface::setPreedit(std::span<const uint8_t> bytes) {
  {
    // The renderer redraws the composition's row, and the row it left, on every frame.
    std::lock_guard lock(renderer_state_lock_);
    std::optional<std::vector<PreeditEntry>>& preedit = renderer_state_.preedit;
    if (preedit || !bytes.empty()) {
      if (config_.selection_clear_on_typing) terminal_.screen().clearSelection();
      preedit.reset();
      if (!bytes.empty()) {
        std::optional<std::vector<uint32_t>> cps = decodeStrict(bytes);
        if (!cps) {
          kWindowLog.err("error in preedit callback err={}", "error.InvalidUtf8");
        } else {
          std::vector<PreeditEntry> entries;
          for (uint32_t cp : *cps) {
            const int8_t width = CodepointWidth(cp);
            if (width == 1 || width == 2) entries.push_back({cp, width == 2});
          }
          // Zero-width code points alone make no composition.
          if (!entries.empty()) preedit = std::move(entries);
        }
      }
    }
  }
  wakeRenderer();
}

}  // namespace nuvix::surface
