# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on each .deb it has made. A .deb is
# an ar archive of three members, and cpack writes their modes as the umask
# of the build leaves them (0640 under umask 027); dpkg-deb writes 100644
# whatever the umask. This sets the same, so the package's bytes do not depend
# on the umask. Each member header is 60 bytes: name 16, time 12, owner 6,
# group 6, mode 8, size 10, and a 2-byte end; a member's data is padded to an
# even length.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(mode_field "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_field}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  file(SIZE "${deb}" deb_size)
  set(header 8)
  while(header LESS deb_size)
    math(EXPR size_at "${header} + 48")
    file(READ "${deb}" member_size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${header}")
    endif()
    math(EXPR mode_at "${header} + 40")
    execute_process(COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
                    INPUT_FILE "${mode_field}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not set the ar member modes of ${deb}")
    endif()
    math(EXPR header "${header} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
file(REMOVE "${mode_field}")
