# SPDX-License-Identifier: BSD-2-Clause
# Installation: the library, the public header, a CMake package
# (find_package(zrmpeg4base) gives the imported target zrmpeg4base::zrmpeg4base),
# a pkg-config file (zrmpeg4base.pc) and the licence. Included by the top
# CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(ZR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zrmpeg4base CACHE STRING
  "Where the CMake package files are installed, relative to the prefix")
set(ZR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
  "Where zrmpeg4base.pc is installed, relative to the prefix")
# GNUInstallDirs' DOCDIR names the top-level project: below a parent that
# included GNUInstallDirs first, it is the parent's, whose own LICENSE this
# one would overwrite.
if(PROJECT_IS_TOP_LEVEL)
  set(zr_docdir ${CMAKE_INSTALL_DOCDIR})
else()
  set(zr_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zrmpeg4base)
endif()
set(ZR_INSTALL_DOCDIR ${zr_docdir} CACHE STRING
  "Where LICENSE is installed, relative to the prefix")

install(TARGETS zrmpeg4base EXPORT zrmpeg4baseTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zrmpeg4base.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${ZR_INSTALL_DOCDIR})

install(EXPORT zrmpeg4baseTargets
  NAMESPACE zrmpeg4base::
  FILE zrmpeg4baseTargets.cmake
  DESTINATION ${ZR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zrmpeg4baseConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4baseConfig.cmake
  INSTALL_DESTINATION ${ZR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4baseConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4baseConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4baseConfigVersion.cmake
  DESTINATION ${ZR_INSTALL_CMAKEDIR})

# The .pc file locates the prefix from its own directory, so the installed
# tree may be moved (or installed with cmake --install --prefix).
if(IS_ABSOLUTE "${ZR_INSTALL_PKGCONFIGDIR}")
  set(ZR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH zr_pc_up /${ZR_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" zr_pc_up "${zr_pc_up}")
  set(ZR_PC_PREFIX "\${pcfiledir}/${zr_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZR_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrmpeg4base.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4base.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zrmpeg4base.pc
  DESTINATION ${ZR_INSTALL_PKGCONFIGDIR})
