// Libraries the app opens when a feature first needs them, rather than at start: the
// encoder of the dictation recorder and the desktop notification library pull in dozens
// of libraries of their own, whose pages would otherwise stay resident in every process.
//
//   struct Api { decltype(&::notify_init) notify_init = nullptr; };
//   SharedLibrary lib = SharedLibrary::open("libnotify.so.4");
//   Api api;
//   if (!lib.bind("notify_init", api.notify_init)) log.error("{}", pub(lib.error()));
//
// A library that is missing, or lacks a symbol, leaves an error text that names it; the
// handle is never closed (the process keeps what it loaded, as the dynamic linker does
// for a library linked at build time).
#pragma once

#include <string>

namespace platform::log {

class SharedLibrary {
 public:
  // Opens `soname` with every symbol resolved now; on failure, ok() is false and error()
  // holds the dynamic linker's reason.
  static SharedLibrary open(const char* soname);

  bool ok() const { return handle_ != nullptr && error_.empty(); }
  const std::string& error() const { return error_; }

  // Points `function` at the library's `symbol`; false, with the error set, when the
  // library is not open or lacks it.
  template <typename F>
  bool bind(const char* symbol, F& function) {
    void* address = find(symbol);
    function = reinterpret_cast<F>(address);
    return address != nullptr;
  }

 private:
  void* find(const char* symbol);

  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform::log
