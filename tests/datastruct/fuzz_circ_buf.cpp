// Drives a text ring buffer with a random sequence of operations and checks it against
// a plain double-ended queue: same elements in the same order both ways, and every slot
// that holds no element holds the default 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "datastruct/circ_buf.h"

namespace {

using Buf = nuvix::datastruct::CircBuf<uint8_t, 0>;

void check(bool cond) {
  if (!cond) std::abort();
}

void compare(const Buf& buf, const std::deque<uint8_t>& model) {
  check(buf.len() == model.size());
  check(buf.full() == (buf.capacity() > 0 && model.size() == buf.capacity()));
  auto it = buf.iterator(Buf::Direction::forward);
  for (uint8_t expected : model) {
    const uint8_t* v = it.next();
    check(v != nullptr && *v == expected);
  }
  check(it.next() == nullptr);
  auto rit = buf.iterator(Buf::Direction::reverse);
  for (auto m = model.rbegin(); m != model.rend(); ++m) {
    const uint8_t* v = rit.next();
    check(v != nullptr && *v == *m);
  }
  check(rit.next() == nullptr);
  // Slots outside the run from the tail hold the default.
  const auto slots = buf.storage();
  for (size_t k = model.size(); k < slots.size(); ++k) {
    check(slots[(buf.tail() + k) % slots.size()] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Buf buf;
  std::deque<uint8_t> model;
  uint8_t next_value = 1;  // elements are never 0, so a stale element would show
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i] % 5;
    const size_t arg = data[i + 1] % 16;
    switch (op) {
      case 0:  // append
        if (!buf.full() && buf.capacity() > 0) {
          buf.append(next_value);
          model.push_back(next_value);
          next_value = next_value == 255 ? 1 : next_value + 1;
        }
        break;
      case 1: {  // appendSlice of what fits
        const size_t n = std::min(arg, buf.capacity() - buf.len());
        std::vector<uint8_t> values;
        for (size_t k = 0; k < n; ++k) {
          values.push_back(next_value);
          next_value = next_value == 255 ? 1 : next_value + 1;
        }
        buf.appendSlice(values);
        model.insert(model.end(), values.begin(), values.end());
        break;
      }
      case 2: {  // ensureUnusedCapacity
        const size_t before = buf.capacity();
        check(buf.ensureUnusedCapacity(arg).ok());
        const size_t expected = before - model.size() >= arg ? before : model.size() + arg;
        check(buf.capacity() == expected);
        break;
      }
      case 3:  // resize, never below the length
        check(buf.resize(model.size() + arg).ok());
        check(buf.capacity() == model.size() + arg);
        break;
      case 4: {  // deleteOldest, at most the capacity
        const size_t n = buf.capacity() == 0 ? 0 : arg % (buf.capacity() + 1);
        buf.deleteOldest(n);
        for (size_t k = 0; k < n && !model.empty(); ++k)
          model.pop_front();
        break;
      }
    }
    compare(buf, model);
  }
  return 0;
}
