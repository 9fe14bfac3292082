// The actions still to come: each fails until it is built.
#include "cli/action.h"

namespace nuvix::cli {

namespace {
constexpr Error kNotImplemented{"NotImplemented"};
}  // namespace

Outcome runListFonts() {
  return Err(kNotImplemented);
}
Outcome runListThemes() {
  return Err(kNotImplemented);
}
Outcome runSshCache() {
  return Err(kNotImplemented);
}
Outcome runEditConfig() {
  return Err(kNotImplemented);
}
Outcome runShowFace() {
  return Err(kNotImplemented);
}

}  // namespace nuvix::cli
