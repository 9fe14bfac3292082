# Warnings for the project's own targets (not for third-party code).
add_library(nuvix_warnings INTERFACE)
target_compile_options(nuvix_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${NUVIX_WERROR}>:-Werror>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(nuvix_warnings INTERFACE -Wno-shadow-field-in-constructor)
endif()
