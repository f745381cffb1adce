# Installation and the Debian package.
#
#   cmake --install BUILD --prefix DIR   puts bin/b64 and share/man/man1/b64.1 under DIR
#   cd BUILD && cpack -G DEB             makes b64_VERSION-1_ARCH.deb
#
# Included by the top-level CMakeLists.txt after the b64 target is defined.

include(GNUInstallDirs)

install(TARGETS b64 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/b64.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The maintainer named in the package: the git identity of the checkout when
# it has one, else the project's address. Set B64_PACKAGE_MAINTAINER to choose.
set(b64_default_maintainer "b64 maintainers <maintainers@b64.invalid>")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} config user.name
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE b64_git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} config user.email
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  OUTPUT_VARIABLE b64_git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(b64_git_name AND b64_git_email)
    set(b64_default_maintainer "${b64_git_name} <${b64_git_email}>")
  endif()
endif()
set(B64_PACKAGE_MAINTAINER "${b64_default_maintainer}" CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME b64)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "b64")
set(CPACK_PACKAGE_CONTACT "${B64_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME b64)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # b64_VERSION-RELEASE_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${B64_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps works out the library dependencies
# The first line of the package's description is the summary above; this is
# the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "b64 turns bytes into base64 text (standard alphabet, = padding, lines of a
settable width) and back. It reads a file or standard input and writes to
standard output; decoding skips line breaks and can skip any other stray
bytes. Fast codec routines (SSSE3 and AVX2 on x86-64, NEON on 64-bit ARM)
are chosen at start-up.")

# Debian wants manual pages compressed: CPack runs this script after staging
# the package's files, and it gzips the pages there with -9n (no name or time
# stamp inside, so the package is reproducible). A plain `cmake --install`
# keeps the page uncompressed.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/gzip-man-pages.cmake [==[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
]==])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/gzip-man-pages.cmake)

# A cross build packages for the target's Debian architecture (a processor
# missing here is named as CMake names it).
if(CMAKE_CROSSCOMPILING)
  set(b64_debian_arch_aarch64 arm64)
  set(b64_debian_arch_mipsel mipsel)
  set(b64_debian_arch_x86_64 amd64)
  set(b64_debian_arch "${b64_debian_arch_${CMAKE_SYSTEM_PROCESSOR}}")
  if(NOT b64_debian_arch)
    set(b64_debian_arch "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${b64_debian_arch})
endif()

# dpkg-shlibdeps knows only this machine's libraries, so a cross build takes
# its C library dependency from the target's C library as Debian's cross
# toolchain installs it (libc6-ARCH-cross, whose shared libraries all ask
# for its own upstream version). The program links no other shared library.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libc6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross
                  OUTPUT_VARIABLE b64_target_libc ERROR_QUIET)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" b64_target_libc "${b64_target_libc}")
  if(b64_target_libc)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${b64_target_libc})")
  else()
    message(WARNING "libc6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross is not installed: the package names no dependency")
  endif()
endif()

include(CPack)
