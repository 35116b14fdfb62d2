# The install rules (included from the top-level CMakeLists.txt).
include(CMakePackageConfigHelpers)
# Every library that is built is installed and exported with what it needs
# (brenvikConfig.cmake finds the same packages), so that each installed
# header can be used and linked; the programs with them.
install(TARGETS brenvik_engine brenvik_io brenvik_experiment EXPORT brenvikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS brenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET brenvik-tool)
  install(TARGETS brenvik-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# What an installed brenvik::experiment links beyond the engine: the
# pkg-config modules it was built with (brenvikConfig.cmake finds them again
# under the same target names, brenvik-experiment.pc requires them), the
# CMake packages' targets (found again by their packages) and libraries
# named by their file. A target missing from these tables stops the
# configure, so that no installed package lacks a dependency.
set(brenvik_pkg_config_modules
  ZSTD libzstd
  BRENVIK_WEBP libwebp)
# target, its CMake package, its pkg-config module
set(brenvik_package_targets
  SQLite::SQLite3 SQLite3 sqlite3)
get_target_property(brenvik_experiment_libraries brenvik_experiment LINK_LIBRARIES)
set(BRENVIK_CONFIG_DEPENDENCIES "")
set(BRENVIK_PC_EXPERIMENT_REQUIRES "")
set(BRENVIK_PC_EXPERIMENT_LIBS "")
foreach(library IN LISTS brenvik_experiment_libraries)
  if(library MATCHES "^PkgConfig::(.+)$")
    set(prefix ${CMAKE_MATCH_1})
    list(FIND brenvik_pkg_config_modules ${prefix} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "cmake/install.cmake: brenvik_experiment links ${library}; add its pkg-config module to brenvik_pkg_config_modules")
    endif()
    math(EXPR at "${at} + 1")
    list(GET brenvik_pkg_config_modules ${at} module)
    string(APPEND BRENVIK_CONFIG_DEPENDENCIES "pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})\n")
    string(APPEND BRENVIK_PC_EXPERIMENT_REQUIRES " ${module}")
  elseif(library MATCHES "::" AND NOT library MATCHES "^brenvik")
    list(FIND brenvik_package_targets ${library} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "cmake/install.cmake: brenvik_experiment links ${library}; add its package to brenvik_package_targets")
    endif()
    math(EXPR package "${at} + 1")
    math(EXPR module "${at} + 2")
    list(GET brenvik_package_targets ${package} package)
    list(GET brenvik_package_targets ${module} module)
    string(APPEND BRENVIK_CONFIG_DEPENDENCIES "find_dependency(${package})\n")
    string(APPEND BRENVIK_PC_EXPERIMENT_REQUIRES " ${module}")
  elseif(IS_ABSOLUTE "${library}")
    get_filename_component(name "${library}" NAME_WE)
    string(REGEX REPLACE "^lib" "" name "${name}")
    string(APPEND BRENVIK_PC_EXPERIMENT_LIBS " -l${name}")
  elseif(NOT TARGET ${library} AND library MATCHES "^[A-Za-z0-9_]+$")
    # A system library by name (dl, for the libraries opened when first used).
    string(APPEND BRENVIK_PC_EXPERIMENT_LIBS " -l${library}")
  endif()
endforeach()
# The public headers only. The libraries' inside stays inside: each
# subsystem's detail/ folder (the fast kernels' headers, the per-sample steps
# both paths share, the code-word mapping, the SIMD helpers), the strip
# coder's parts behind coder/coding.h and the range coder behind the
# coefficient stage. .ci/steps/10-consumer.sh compiles every installed header
# on its own against the installed tree.
install(DIRECTORY src/brenvik DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "detail" EXCLUDE
  PATTERN "*_fast.h" EXCLUDE
  PATTERN "exact_simd.h" EXCLUDE
  PATTERN "*_steps.h" EXCLUDE
  PATTERN "code_word.h" EXCLUDE
  PATTERN "code_cursors.h" EXCLUDE
  PATTERN "large_buffer.h" EXCLUDE
  PATTERN "strip_decoder.h" EXCLUDE
  PATTERN "strip_planes.h" EXCLUDE
  PATTERN "threaded_encoder.h" EXCLUDE
  PATTERN "range_coder.h" EXCLUDE)
install(EXPORT brenvikTargets NAMESPACE brenvik::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/brenvik)
configure_package_config_file(cmake/brenvikConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/brenvikConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/brenvik)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/brenvikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brenvikConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/brenvikConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/brenvik)
# The pkg-config files find the prefix from their own place, so they stay
# right for `cmake --install --prefix DIR` and for a moved installation.
set(BRENVIK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(BRENVIK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BRENVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(BRENVIK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH BRENVIK_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" BRENVIK_PC_UP "${BRENVIK_PC_UP}")
  set(BRENVIK_PC_PREFIX "\${pcfiledir}/${BRENVIK_PC_UP}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(BRENVIK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Without the fast kernels the engine's headers need the same definition.
set(BRENVIK_PC_DEFINES "")
if(NOT BRENVIK_FAST_KERNELS)
  set(BRENVIK_PC_DEFINES " -DBRENVIK_FAST_KERNELS=0")
endif()
configure_file(cmake/brenvik.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brenvik.pc @ONLY)
configure_file(cmake/brenvik-io.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brenvik-io.pc @ONLY)
configure_file(cmake/brenvik-experiment.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brenvik-experiment.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brenvik.pc ${CMAKE_CURRENT_BINARY_DIR}/brenvik-io.pc
  ${CMAKE_CURRENT_BINARY_DIR}/brenvik-experiment.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
