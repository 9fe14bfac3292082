/*
 * Loads a shared library at run time and looks up its symbols, keeping the first failure as text.
 */
#include "platform/log/shared_library.h"

#include <dlfcn.h>

namespace platform::log {

SharedLibrary SharedLibrary::open(const char* soname) {
  SharedLibrary library;
  library.name_ = soname;
  library.handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library.handle_ == nullptr) {
    const char* reason = dlerror();
    library.error_ = reason != nullptr ? reason : library.name_ + ": cannot be opened";
  }
  return library;
}

void* SharedLibrary::find(const char* symbol) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* address = dlsym(handle_, symbol);
  // Later misses keep the first error, and one miss makes ok() false although other symbols may
  // have been found.
  if (address == nullptr && error_.empty()) error_ = name_ + ": no symbol " + symbol;
  return address;
}

}  // namespace platform::log
