# Installation and the Debian package.
#
#   cmake --install BUILD --strip --prefix DIR
#       puts bin/b64 (stripped), share/man/man1/b64.1,
#       share/bash-completion/completions/b64,
#       share/zsh/site-functions/_b64 (share/zsh/vendor-completions/_b64
#       when DIR is /usr), share/fish/vendor_completions.d/b64.fish and
#       share/doc/b64/{copyright,changelog} under DIR
#   cd BUILD && cpack
#       makes b64_VERSION-1_ARCH.deb: stripped, with the manual page and the
#       changelogs compressed, and the same bytes from every build of a commit
#
# Options, given with -D:
#   B64_PACKAGE_MAINTAINER  "Name <address>" named in the package and its
#                           changelog; "b64 maintainers <maintainers@b64.invalid>"
#                           when not given.
#
# The manual page and the package take their date from the last commit, or
# SOURCE_DATE_EPOCH (see source_date.cmake). Included by the top-level
# CMakeLists.txt after the b64 target is defined.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/build_paths.cmake)

set(B64_PACKAGE_MAINTAINER "b64 maintainers <maintainers@b64.invalid>"
    CACHE STRING "Maintainer named in the Debian package, as Name <address>")

b64_map_build_paths(b64)

# Folders made by the installation get these whatever the umask is.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual page, dated.
configure_file(${PROJECT_SOURCE_DIR}/man/b64.1.in ${PROJECT_BINARY_DIR}/man/b64.1 @ONLY)

# The copyright file in Debian's machine-readable format, its licence text
# taken from LICENSE: the lines below the copyright line, each indented by one
# space, with "." standing for an empty line.
set(b64_license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${b64_license_file})
file(READ ${b64_license_file} b64_license)
if(NOT b64_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.+[^\n])\n*$")
  message(FATAL_ERROR "${b64_license_file} has no 'Copyright (c) ...' line followed by the licence text")
endif()
set(B64_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" B64_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" B64_LICENSE_TEXT "${B64_LICENSE_TEXT}")
string(REPLACE "\n" "\n " B64_LICENSE_TEXT " ${B64_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

# The package's own changelog; cpack adds it to the package (deb_stage.cmake).
set(B64_DEBIAN_REVISION 1)
set(B64_DEBIAN_VERSION ${PROJECT_VERSION}-${B64_DEBIAN_REVISION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)

install(TARGETS b64 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/b64.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/b64.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME b64)
install(FILES ${PROJECT_SOURCE_DIR}/completion/b64.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# zsh reads a package's completions from /usr/share/zsh/vendor-completions on
# Debian, and from PREFIX/share/zsh/site-functions for any other prefix
# (/usr/local among them), so the folder follows the prefix the installation
# is made to, which cpack sets to /usr for the package.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(b64_zsh_completions vendor-completions)
  else()
    set(b64_zsh_completions site-functions)
  endif()
  file(INSTALL \"${PROJECT_SOURCE_DIR}/completion/_b64\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${b64_zsh_completions}\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)

set(CPACK_GENERATOR DEB)  # what a plain `cpack` makes
set(CPACK_PACKAGE_NAME b64)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "b64")
set(CPACK_PACKAGE_CONTACT "${B64_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${b64_license_file})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME b64)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${B64_DEBIAN_REVISION})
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

# What cpack needs from this configuration at packaging time; it sees every
# CPACK_ variable set here.
set(CPACK_B64_SOURCE_DATE_EPOCH ${B64_SOURCE_DATE_EPOCH})
set(CPACK_B64_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_B64_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
# lintian's hardening checks expect relro, which the MIPS program is linked
# without for the reason given in this file.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
  set(CPACK_B64_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-mips)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_members.cmake)

# A cross build packages for the target's Debian architecture (a processor
# missing here is named as CMake names it).
if(CMAKE_CROSSCOMPILING)
  set(b64_debian_arch_aarch64 arm64)
  set(b64_debian_arch_arm armhf)  # arm-linux-gnueabihf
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
