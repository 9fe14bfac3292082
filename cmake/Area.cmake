# Each folder of the core is one static library named nuvix_<area>, made of every .cpp
# below the folder. It links only the areas it is built on, so a layering mistake shows
# up as an include or link error. Every area also becomes part of the product library
# libnuvix (cmake/Product.cmake), which picks up all of them by itself.
#
#   nuvix_area(NAME terminal DEPS nuvix_os nuvix_unicode)
#   nuvix_area(NAME simd DEPS nuvix_os PKG libhwy)
#
# DEPS are the areas it is built on, Threads::Threads, or a system library without a
# pkg-config module by its plain name (dl). PKG names the pkg-config modules of its
# outside libraries (a module, optionally with a version: "libuv>=1.44"): each is found,
# linked publicly and listed in the Requires.private of nuvix.pc, so a program linking
# the static libnuvix gets it too. Link outside libraries only these ways, here or later
# with target_link_libraries: the product stops the configuration on an outside
# dependency it cannot name in nuvix.pc.
#
# The objects are built with hidden symbol visibility: the shared libnuvix exports only
# the C entry points (nuvix_*) of include/nuvix.h.
function(nuvix_area)
  cmake_parse_arguments(A "" "NAME" "DEPS;PKG" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  nuvix_product_part(nuvix_${A_NAME} "${sources}" ${PROJECT_SOURCE_DIR}/src
    DEPS ${A_DEPS} PKG ${A_PKG})
endfunction()

# One stand-in for a platform interface (platform/<name>/): the static library
# platform_<name>, included as "platform/<name>/…". Like an area it is part of libnuvix,
# since the core is built on it, and takes DEPS and PKG the same way; it never links an
# area of the core.
#
#   nuvix_platform(NAME text PKG fontconfig freetype2)
function(nuvix_platform)
  cmake_parse_arguments(A "" "NAME" "DEPS;PKG" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_NAME}/*.cpp)
  nuvix_product_part(platform_${A_NAME} "${sources}" ${PROJECT_SOURCE_DIR}
    DEPS ${A_DEPS} PKG ${A_PKG})
endfunction()

# One stand-in that only the app is built on (platform/<name>/): the static library
# platform_<name>, included as "platform/<name>/…", DEPS and PKG as above. Unlike
# nuvix_platform it is not part of libnuvix, and it does not see include/nuvix.h. Its
# sources are compiled in unity batches like an area's (nuvix_unity).
#
#   velmoterm_platform(NAME ui DEPS platform_dispatch PKG sdl2)
function(velmoterm_platform)
  cmake_parse_arguments(A "" "NAME" "DEPS;PKG" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_NAME}/*.cpp)
  set(pkg_targets "")
  foreach(module ${A_PKG})
    nuvix_pkg_target(pkg_target "${module}")
    list(APPEND pkg_targets ${pkg_target})
  endforeach()
  add_library(platform_${A_NAME} STATIC ${sources})
  target_include_directories(platform_${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform_${A_NAME} PUBLIC ${A_DEPS} ${pkg_targets} PRIVATE nuvix_warnings)
  nuvix_unity(platform_${A_NAME})
endfunction()

# The library <target> of one part of libnuvix, from <sources>, with <include> as its
# public include directory (and include/ for nuvix.h).
function(nuvix_product_part target sources include)
  cmake_parse_arguments(A "" "" "DEPS;PKG" ${ARGN})
  set(pkg_targets "")
  foreach(module ${A_PKG})
    nuvix_pkg_target(pkg_target "${module}")
    list(APPEND pkg_targets ${pkg_target})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${A_DEPS} ${pkg_targets} PRIVATE nuvix_warnings)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    nuvix_unity(${target})
  else()  # a folder of headers only
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${A_DEPS} ${pkg_targets})
  endif()
  set_property(GLOBAL APPEND PROPERTY NUVIX_AREAS ${target})
endfunction()

# Sets <var> to the imported target of the pkg-config module <module> (found once for the
# whole tree) and marks the target with the module, for nuvix.pc.
function(nuvix_pkg_target var module)
  string(MAKE_C_IDENTIFIER "${module}" id)
  set(imported PkgConfig::NUVIX_PKG_${id})
  if(NOT TARGET ${imported})
    pkg_check_modules(NUVIX_PKG_${id} REQUIRED IMPORTED_TARGET GLOBAL "${module}")
    set_property(TARGET ${imported} PROPERTY NUVIX_PKG_MODULE "${module}")
  endif()
  set(${var} ${imported} PARENT_SCOPE)
endfunction()

# A test binary is not position-independent: every test runs in a process of its own,
# and a sanitized position-independent binary spends about half a second of CPU time per
# start applying its 1.7 million relative relocations (sanitizer metadata).
# The fonts a surface test sees: the built-in faces' files and one fallback.
set(NUVIX_SURFACE_TEST_FONTS
  "jetbrains-mono/JetBrainsMono-Regular.ttf" "jetbrains-mono/JetBrainsMono-Bold.ttf"
  "jetbrains-mono/JetBrainsMono-Italic.ttf" "dejavu/DejaVuSansMono.ttf")

# Tells a test binary which font files its hermetic fontconfig configuration lists
# (NUVIX_TEST_FONT_FILES): the tests see these fonts and no others. Each is a path below
# /usr/share/fonts/truetype or /usr/share/fonts/opentype.
#
#   nuvix_test_font_files(test_apprt ${NUVIX_SURFACE_TEST_FONTS})
function(nuvix_test_font_files target)
  set(files)
  foreach(spec ${ARGN})
    string(MAKE_C_IDENTIFIER ${spec} name)
    find_file(NUVIX_TEST_FONT_${name} ${spec} PATHS /usr/share/fonts/truetype
      /usr/share/fonts/opentype NO_DEFAULT_PATH REQUIRED)
    list(APPEND files ${NUVIX_TEST_FONT_${name}})
  endforeach()
  list(JOIN files ":" joined)
  target_compile_definitions(${target} PRIVATE NUVIX_TEST_FONT_FILES="${joined}")
endfunction()

function(nuvix_test_binary target)
  target_link_options(${target} PRIVATE -no-pie)
  # In the optimised build the tests' own code is compiled at -Og: the library they check
  # is built at -O3 either way, and the test code compiles in about half the time of -O3
  # and three fifths of -O1. -Og runs -O1's flow analysis, which the warnings that need
  # optimisation (maybe-uninitialized and the like) stand on, with less inlining.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

# How CTest runs a GoogleTest binary: in NUVIX_TEST_SHARDS processes, each running its
# share of the binary's tests (GoogleTest's sharding), or with NUVIX_TEST_SHARDS=0 in one
# process per test. A sanitized process costs about half a second of CPU to start and to
# check for leaks at its exit: over two thousand tests, that was most of the debug test
# run. One test alone: `build/<preset>/tests/<area>/test_<area> --gtest_filter=<name>`.
# The default is half the cores this process may use (the binaries run side by side under
# CTest's jobs, which follow all of them), from two to eight: every further process pays
# its start and leak check again.
execute_process(COMMAND nproc OUTPUT_VARIABLE nuvix_cores OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(NOT nuvix_cores MATCHES "^[0-9]+$")
  set(nuvix_cores 8)
endif()
math(EXPR nuvix_shards "${nuvix_cores} / 2")
if(nuvix_shards LESS 2)
  set(nuvix_shards 2)
elseif(nuvix_shards GREATER 8)
  set(nuvix_shards 8)
endif()
set(NUVIX_TEST_SHARDS ${nuvix_shards} CACHE STRING "processes each test binary runs in under CTest (0: one per test)")

function(nuvix_add_gtests target)
  set(env "NUVIX_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(NUVIX_TEST_SHARDS EQUAL 0)
    # Parameterised tests keep their case names: printed values of records hold
    # addresses and padding bytes, which differ from run to run.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${NUVIX_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}/${shard} COMMAND ${target} --gtest_brief=1
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}/${shard} PROPERTIES ENVIRONMENT
      "${env};GTEST_TOTAL_SHARDS=${NUVIX_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# The tests of one area: every *_test.cpp below the folder in one GoogleTest binary
# test_<area>, and every fuzz_*.cpp as its own libFuzzer target (fuzz preset only).
#
#   nuvix_tests(NAME terminal DEPS nuvix_terminal)
function(nuvix_tests)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    set(target test_${A_NAME})
    add_executable(${target} ${tests})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${A_DEPS} nuvix_testsupport GTest::gmock GTest::gtest_main nuvix_warnings)
    # In the binary itself: the sanitizer looks its built-in options up at start.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:nuvix_sanitizer_options>)
    nuvix_test_binary(${target})
    if(NUVIX_UNITY_TESTS)
      nuvix_unity(${target} BATCH ${NUVIX_UNITY_TEST_BATCH})
    endif()
    nuvix_add_gtests(${target})
  endif()
  if(NUVIX_FUZZ)
    file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
    foreach(src ${fuzzers})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE ${A_DEPS} nuvix_warnings)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY NUVIX_FUZZERS ${name})
    endforeach()
  endif()
endfunction()

# The benchmarks of one area: every .cpp below the folder in one Google Benchmark binary
# bench_<area>.
#
#   nuvix_benchmarks(NAME simd DEPS nuvix_simd)
function(nuvix_benchmarks)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    set(target bench_${A_NAME})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${A_DEPS} nuvix_alloccounter benchmark::benchmark benchmark::benchmark_main nuvix_warnings)
    if(NUVIX_UNITY_TESTS)
      nuvix_unity(${target} BATCH ${NUVIX_UNITY_TEST_BATCH})
    endif()
  endif()
endfunction()

# Adds the subdirectories in the list that exist, in order.
macro(nuvix_add_existing)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# Compiles the sources of <target> in batches of a few files each (CMake's unity build):
# every header a batch includes is parsed once for the batch instead of once per file,
# which is most of the build's time. NUVIX_UNITY=OFF compiles file by file.
#
# A file that cannot share a batch (it defines a macro the others must not see, or a
# helper whose name another file of the target uses in an unnamed namespace) stays out:
#   nuvix_unity_exclude(parser.cpp table.cpp)
# in the folder's CMakeLists.txt, after the target.
#
# Most files name their log scope kLog (or kCliLog, …) in an unnamed namespace; inside a
# batch each file's kLog is renamed to one of its own (kLog_<the file's unity id>), so
# that these files share batches without a change.
#
# BATCH sets another number of files per batch (the tests and benchmarks take
# NUVIX_UNITY_TEST_BATCH).
function(nuvix_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH ${NUVIX_UNITY_BATCH})
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${NUVIX_UNITY} UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${U_BATCH}
    UNITY_BUILD_UNIQUE_ID NUVIX_UNITY_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE "${NUVIX_UNITY_BEFORE}"
    UNITY_BUILD_CODE_AFTER_INCLUDE "${NUVIX_UNITY_AFTER}")
endfunction()
# The log scopes that files name alike in unnamed namespaces (and no header names).
set(NUVIX_UNITY_BEFORE [[
#define NUVIX_UNITY_PASTE2(a, b) a##_##b
#define NUVIX_UNITY_PASTE(a, b) NUVIX_UNITY_PASTE2(a, b)]])
set(NUVIX_UNITY_AFTER "")
foreach(name kLog kCliLog kExecLog kWindowLog)
  string(APPEND NUVIX_UNITY_BEFORE "\n#define ${name} NUVIX_UNITY_PASTE(${name}, NUVIX_UNITY_ID)")
  string(APPEND NUVIX_UNITY_AFTER "#undef ${name}\n")
endforeach()

# Keeps the named files of the current folder (relative to it) out of the unity batches.
function(nuvix_unity_exclude)
  foreach(file ${ARGN})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
