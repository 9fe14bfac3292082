#include "input/paste.h"

#include <cstring>

namespace nuvix::input::paste {

namespace {

bool contains(std::string_view data, char c) {
  return !data.empty() && std::memchr(data.data(), c, data.size()) != nullptr;
}

}  // namespace

bool isSafe(std::string_view data, bool bracketed, bool bracketed_safe) {
  if (data.find(kEnd) != std::string_view::npos) return false;
  if (bracketed && bracketed_safe) return true;
  return !contains(data, '\n') && !contains(data, '\r');
}

Result<Pieces, WriteError> encode(std::string_view data, bool bracketed, ByteWriter& scratch) {
  if (data.empty()) return Pieces{};
  if (bracketed) return Pieces{kStart, data, kEnd};
  if (!contains(data, '\n')) return Pieces{data};

  // Copy the runs between line feeds; a line feed becomes CR unless a CR already ends
  // the run before it. memchr finds the line feeds a vector at a time.
  const size_t start = scratch.size();
  if (!scratch.reserve(data.size())) return Err(scratch.status().error());
  const char* p = data.data();
  const char* const end = p + data.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      scratch.write({p, static_cast<size_t>(end - p)});
      break;
    }
    scratch.write({p, static_cast<size_t>(lf - p)});
    if (lf == data.data() || lf[-1] != '\r') scratch.put('\r');
    p = lf + 1;
  }
  if (auto r = scratch.status(); !r) return Err(r.error());
  return Pieces{scratch.bytes().substr(start)};
}

}  // namespace nuvix::input::paste
