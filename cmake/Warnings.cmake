# Warnings for the project's own targets (not for third-party code).
add_library(nuvix_warnings INTERFACE)
target_compile_options(nuvix_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:Clang>:-Wshadow>
  $<$<BOOL:${NUVIX_WERROR}>:-Werror>)
