/*
 * Asks the core a fixed series of questions about itself and the given configuration and writes
 * the answers to the log. The environment gate comes first, then direct lookups, then a clone
 * compared with the original, then key triggers and translations. Nothing is returned to the
 * caller, so the log lines are the whole result. Text from the core goes through two helpers that
 * copy and repair it, so a null or ill-formed string still gives a readable line.
 */
#include "runtime/probe.h"

#include <cstdlib>
#include <cstring>

#include "runtime/text.h"
#include "runtime/theme.h"
#include "runtime/velmo_log.h"

namespace velmoterm::runtime {

using platform::log::pub;

bool NuvixProbe::nativeProbeModeEnabled() {
  return isSwitchOn(std::getenv("VELMOTERM_NATIVE_PROBE_MODE"));
}

const std::array<std::string_view, 3>& NuvixProbe::probedActions() {
  static constexpr std::array<std::string_view, 3> actions = {
      "copy_to_clipboard", "paste_from_clipboard", "increase_font_size:1"};
  return actions;
}

std::string NuvixProbe::string(const char* pointer, size_t len) {
  // Null is tested before the view is built, so a null pointer is not read whatever len says.
  if (pointer == nullptr) return "<null>";
  return repairUtf8(std::string_view(pointer, len));
}

std::string NuvixProbe::nullTerminatedString(const char* pointer) {
  if (pointer == nullptr) return "<null>";
  return repairUtf8(pointer);
}

void NuvixProbe::runNativeProbeIfEnabled(nuvix_config_t config) {
  if (!nativeProbeModeEnabled()) return;
  VelmoLog::nuvix.info("native probe mode enabled; collecting startup nuvix API probes");
  runNativeProbe(config);
}

void NuvixProbe::runNativeProbe(nuvix_config_t config) {
  const auto& log = VelmoLog::nuvix;
  const nuvix_info_s info = nuvix_info();
  log.info("probe nuvix_info: version={} build_mode={}",
           pub(string(info.version, info.version_len)), info.build_mode);

  const nuvix_string_s path = nuvix_config_open_path();
  log.info("probe nuvix_config_open_path: sentinel={} value={}", path.sentinel,
           pub(string(path.ptr, path.len)));
  // string() has copied the bytes by now, so the core's string can be released; nothing may read
  // path.ptr after this.
  nuvix_string_free(path);

  // The getter writes through an untyped pointer, so the variable's type has to match what the
  // core stores for the key. The starting -1 shows in the log when the core writes nothing.
  float fontSize = -1.0f;
  const bool fontResolved = nuvix_config_get(config, &fontSize, "font-size", 9);
  log.info("probe nuvix_config_get font-size: resolved={} value={}", fontResolved,
           static_cast<double>(fontSize));
  double opacity = -1.0;
  const bool opacityResolved = nuvix_config_get(config, &opacity, "background-opacity", 18);
  log.info("probe nuvix_config_get background-opacity: resolved={} value={}", opacityResolved,
           opacity);

  nuvix_config_palette_s palette;
  std::memset(&palette, 0, sizeof palette);
  if (nuvix_config_get(config, &palette, "palette", 7)) {
    const nuvix_config_color_s* p = palette.colors;
    log.info("probe nuvix_config_get palette: resolved=true p0=({},{},{}) p1=({},{},{})",
             unsigned{p[0].r}, unsigned{p[0].g}, unsigned{p[0].b}, unsigned{p[1].r},
             unsigned{p[1].g}, unsigned{p[1].b});
  } else {
    log.info("probe nuvix_config_get palette: resolved=false");
  }

  nuvix_config_t copy = nuvix_config_clone(config);
  // A failed clone ends the probe here, so the trigger and translation lines are missing from the
  // log as well.
  if (copy == nullptr) {
    log.error("probe nuvix_config_clone: clone returned nil");
    return;
  }
  const NuvixConfigColorLookupResult bgOriginal = resolveColorLookup("background", config);
  const NuvixConfigColorLookupResult bgCopy = resolveColorLookup("background", copy);
  // Failed lookups yield 0, 0, 0, so without the didResolve tests two failures would be reported
  // as equal.
  const bool equal = bgOriginal.didResolve && bgCopy.didResolve &&
                     bgOriginal.color.r == bgCopy.color.r && bgOriginal.color.g == bgCopy.color.g &&
                     bgOriginal.color.b == bgCopy.color.b;
  log.info("probe nuvix_config_clone background: original_resolved={} clone_resolved={} equal={}",
           bgOriginal.didResolve, bgCopy.didResolve, equal);
  const NuvixConfigColorLookupResult selOriginal =
      resolveColorLookup("selection-background", config);
  const NuvixConfigColorLookupResult selCopy = resolveColorLookup("selection-background", copy);
  log.info("probe nuvix_config_clone selection-background: original_resolved={} clone_resolved={}",
           selOriginal.didResolve, selCopy.didResolve);

  for (std::string_view action : probedActions()) {
    const nuvix_input_trigger_s t = nuvix_config_trigger(config, action.data(), action.size());
    log.info("probe nuvix_config_trigger '{}': tag={} mods={}", pub(action), t.tag, t.mods);
  }
  for (const char* id : {"copy_to_clipboard", "new_tab", "open_config"}) {
    log.info("probe nuvix_translate '{}': value={}", pub(id),
             pub(nullTerminatedString(nuvix_translate(id))));
  }
  // The clone belongs to this function; config stays with the caller.
  nuvix_config_free(copy);
}

}  // namespace velmoterm::runtime
