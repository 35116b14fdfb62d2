# The install rules (included from the top-level CMakeLists.txt).
include(CMakePackageConfigHelpers)
install(TARGETS brenvik_engine brenvik_io EXPORT brenvikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS brenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The public headers only: each subsystem's detail/ folder (the fast
# kernels' headers, the per-sample steps both paths share, the SIMD helpers)
# is the engine's inside.
install(DIRECTORY src/brenvik DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "detail" EXCLUDE
  PATTERN "*_fast.h" EXCLUDE
  PATTERN "exact_simd.h" EXCLUDE)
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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brenvik.pc ${CMAKE_CURRENT_BINARY_DIR}/brenvik-io.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
