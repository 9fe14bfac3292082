// Built-in AddressSanitizer options of every test binary (ASAN_OPTIONS adds to them).
//
// intercept_tls_get_addr=0: the runtime of g++ 12 records each dynamic TLS block that
// __tls_get_addr hands out, and guesses its size with a rule for glibc 2.19 to 2.24: a
// block that starts 16 bytes past a page boundary is taken to follow a {size, start}
// header. On current glibc the block comes from malloc, so under ASan those 16 bytes are
// the heap chunk's own header, and the guess yields a range such as 0x12da..0x18000023dc.
// The leak check at exit then scans that range for pointers and crashes ("Tracer caught
// signal 11"). Mesa's software GL loads libLLVM, whose thread_local the draw calls
// touch; whether its 8-byte block lands on such an address depends only on how many
// allocations came before it, which is why the crash came and went with the environment
// a test ran in.
//
// Without the interception nothing is lost to the leak check: the blocks are ordinary
// heap chunks reached through the thread's DTV, so what they point to is still found.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVIX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NUVIX_TEST_ASAN 1
#endif

#ifdef NUVIX_TEST_ASAN
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
