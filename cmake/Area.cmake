# Each folder of the core is one static library named nuvix_<area>, made of every .cpp
# below the folder. It links only the areas it is built on, so a layering mistake shows
# up as an include or link error.
#
#   nuvix_area(NAME terminal DEPS nuvix_os nuvix_unicode)
function(nuvix_area)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  set(target nuvix_${A_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE nuvix_warnings)
  else()  # a folder of headers only
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY NUVIX_AREAS ${target})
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
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "NUVIX_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  endif()
  if(NUVIX_FUZZ)
    file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
    foreach(src ${fuzzers})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE ${A_DEPS} nuvix_warnings)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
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
