// The inspector's keys as its Dear ImGui IO knows them. This ImGui keeps keyboard state
// as an array of key-down flags indexed by the back end's own key numbers, and a map
// from its few named keys (Tab, arrows, A, C, V, X, Y, Z, …) to those numbers: here the
// numbers are the values of `ImKey`, one per key the inspector reports.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/key.h"

namespace nuvix::inspector::keys {

// IMKEY(enumerator): the keys the inspector reports, named after ImGui's key names.
#define NUVIX_INSPECTOR_IMKEYS(IMKEY)                                                              \
  IMKEY(Tab)                                                                                       \
  IMKEY(LeftArrow)                                                                                 \
  IMKEY(RightArrow) IMKEY(UpArrow) IMKEY(DownArrow) IMKEY(PageUp) IMKEY(PageDown) IMKEY(           \
      Home) IMKEY(End) IMKEY(Insert) IMKEY(Delete) IMKEY(Backspace) IMKEY(Space) IMKEY(Enter)      \
      IMKEY(Escape) IMKEY(LeftCtrl) IMKEY(LeftShift) IMKEY(LeftAlt) IMKEY(LeftSuper) IMKEY(        \
          RightCtrl) IMKEY(RightShift) IMKEY(RightAlt) IMKEY(RightSuper) IMKEY(Menu) IMKEY(Key0)   \
          IMKEY(Key1) IMKEY(Key2) IMKEY(Key3) IMKEY(Key4) IMKEY(Key5) IMKEY(Key6) IMKEY(Key7)      \
              IMKEY(Key8) IMKEY(Key9) IMKEY(A) IMKEY(B) IMKEY(C) IMKEY(D) IMKEY(E) IMKEY(F) IMKEY( \
                  G) IMKEY(H) IMKEY(I) IMKEY(J) IMKEY(K) IMKEY(L) IMKEY(M) IMKEY(N) IMKEY(O)       \
                  IMKEY(P) IMKEY(Q) IMKEY(R) IMKEY(S) IMKEY(T) IMKEY(U) IMKEY(V) IMKEY(W) IMKEY(X) \
                      IMKEY(Y) IMKEY(Z) IMKEY(F1) IMKEY(F2) IMKEY(F3) IMKEY(F4) IMKEY(F5)          \
                          IMKEY(F6) IMKEY(F7) IMKEY(F8) IMKEY(F9) IMKEY(F10) IMKEY(F11) IMKEY(F12) \
                              IMKEY(Apostrophe) IMKEY(Comma) IMKEY(Minus) IMKEY(Period) IMKEY(     \
                                  Slash) IMKEY(Semicolon) IMKEY(Equal) IMKEY(LeftBracket)          \
                                  IMKEY(Backslash) IMKEY(RightBracket)                             \
                                      IMKEY(GraveAccent) IMKEY(CapsLock) IMKEY(ScrollLock) IMKEY(  \
                                          NumLock) IMKEY(PrintScreen) IMKEY(Pause) IMKEY(Keypad0)  \
                                          IMKEY(Keypad1) IMKEY(Keypad2) IMKEY(Keypad3)             \
                                              IMKEY(Keypad4) IMKEY(Keypad5) IMKEY(Keypad6)         \
                                                  IMKEY(Keypad7) IMKEY(Keypad8) IMKEY(Keypad9)     \
                                                      IMKEY(KeypadDecimal) IMKEY(KeypadDivide)     \
                                                          IMKEY(KeypadMultiply)                    \
                                                              IMKEY(KeypadSubtract)                \
                                                                  IMKEY(KeypadAdd)                 \
                                                                      IMKEY(KeypadEnter)           \
                                                                          IMKEY(KeypadEqual)

// Index 0 stays unused: no key reports as 0.
enum class ImKey : uint16_t {
  none = 0,
#define NUVIX_IMKEY_ENUM(k) k,
  NUVIX_INSPECTOR_IMKEYS(NUVIX_IMKEY_ENUM)
#undef NUVIX_IMKEY_ENUM
      count
};
static_assert(static_cast<size_t>(ImKey::count) <= 512, "ImGui keeps 512 key-down flags");

std::string_view name(ImKey k);
// The ImGui counterpart of a physical key; none for keys the inspector does not report.
std::optional<ImKey> translate(input::key::Key key);
// Points ImGui's named keys at their numbers here.
void setKeyMap(ImGuiIO& io);

}  // namespace nuvix::inspector::keys
