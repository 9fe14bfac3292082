# libnuvix, the core as one product: the objects of every area (nuvix_area) in one static
# archive libnuvix.a and one shared library libnuvix.so, a pkg-config file nuvix.pc, and
# the install rules for them, include/nuvix.h and resources/ (as share/nuvix).
include(GNUInstallDirs)

# The outside dependencies the areas link, for the product's own link and for nuvix.pc:
# sets <links> to the targets and libraries, <requires> to the pkg-config modules and
# <libs> to the linker flags of the libraries without one.
function(nuvix_product_outside areas links requires libs)
  set(found "")
  foreach(area ${areas})
    get_target_property(deps ${area} INTERFACE_LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep ${deps})
      # A static library's private links appear as $<LINK_ONLY:…>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" dep "${dep}")
      if(NOT dep IN_LIST areas AND NOT dep STREQUAL "nuvix_warnings")
        list(APPEND found ${dep})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)

  set(modules "")
  set(flags "")
  foreach(dep ${found})
    if(TARGET ${dep})
      get_target_property(module ${dep} NUVIX_PKG_MODULE)
      if(module)
        # "libuv>=1.44" is written "libuv >= 1.44" in a .pc file.
        string(REGEX REPLACE " *([<>=!]+) *" " \\1 " module "${module}")
        list(APPEND modules "${module}")
      elseif(dep STREQUAL "Threads::Threads")
        list(APPEND flags -pthread)
      else()
        message(FATAL_ERROR "libnuvix: an area links ${dep}, which nuvix.pc cannot name; "
                            "link an outside library with nuvix_area(… PKG <module>)")
      endif()
    elseif(dep MATCHES "^-")
      list(APPEND flags ${dep})
    elseif(dep MATCHES "^[A-Za-z0-9_.+-]+$")
      list(APPEND flags -l${dep})
    else()
      message(FATAL_ERROR "libnuvix: an area links ${dep}, which nuvix.pc cannot name; "
                          "link an outside library with nuvix_area(… PKG <module>)")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES flags)
  set(${links} ${found} PARENT_SCOPE)
  list(JOIN modules ", " modules)
  set(${requires} "${modules}" PARENT_SCOPE)
  set(${libs} ${flags} PARENT_SCOPE)
endfunction()

# Defines the targets nuvix (libnuvix.a; the app and the tools link it) and nuvix_shared
# (libnuvix.so) from every area defined so far; call it once, after the last area.
function(nuvix_product)
  get_property(areas GLOBAL PROPERTY NUVIX_AREAS)
  set(objects "")
  foreach(area ${areas})
    get_target_property(type ${area} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND objects $<TARGET_OBJECTS:${area}>)
    endif()
  endforeach()
  nuvix_product_outside("${areas}" links requires libs)

  add_library(nuvix STATIC ${objects})
  target_include_directories(nuvix PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_link_libraries(nuvix PUBLIC ${links})

  # Only the C entry points leave the shared library: the areas' objects have hidden
  # visibility, and the version script keeps everything but nuvix_* local.
  set(map ${PROJECT_SOURCE_DIR}/cmake/nuvix.map)
  add_library(nuvix_shared SHARED ${objects})
  target_link_libraries(nuvix_shared PRIVATE ${links})
  target_link_options(nuvix_shared PRIVATE "LINKER:--version-script=${map}")
  if(NOT NUVIX_FUZZ)  # clang leaves the sanitizer runtime to the program
    target_link_options(nuvix_shared PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(nuvix nuvix_shared PROPERTIES OUTPUT_NAME nuvix LINKER_LANGUAGE CXX)
  set_target_properties(nuvix_shared PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION 0 LINK_DEPENDS ${map})

  # nuvix.pc finds its prefix from its own place, so the installed tree can move.
  file(RELATIVE_PATH NUVIX_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" NUVIX_PC_PREFIX "${NUVIX_PC_PREFIX}")
  set(NUVIX_PC_REQUIRES "${requires}")
  list(JOIN libs " " libs)
  set(NUVIX_PC_LIBS "-lstdc++ -lm ${libs}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nuvix.pc.in ${PROJECT_BINARY_DIR}/nuvix.pc @ONLY)

  install(TARGETS nuvix nuvix_shared
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/nuvix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_BINARY_DIR}/nuvix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # The resources (themes, …) where the resources-directory lookup finds them.
  # The terminfo source is compiled into share/terminfo instead.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nuvix
    PATTERN terminfo EXCLUDE)
endfunction()
