# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) after it has installed the package's
# files into its staging folder and before it archives them: it gives the
# folder the layout Debian asks for.
#
#   - manual pages and the upstream changelog are compressed, with gzip -9n
#     (no name or time stamp inside, so the package is reproducible);
#   - the package's own changelog is added as changelog.Debian.gz;
#   - lintian's overrides, when this target has any, are added as
#     usr/share/lintian/overrides/b64;
#   - every folder is made 0755.
#
# A plain `cmake --install` keeps the page and the changelog uncompressed.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(b64_gzip path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${path} failed")
  endif()
endfunction()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_B64_DOCDIR}")
if(NOT IS_DIRECTORY "${docdir}")
  message(FATAL_ERROR "the staged package has no ${CPACK_B64_DOCDIR} (looked in ${docdir})")
endif()

if(CPACK_B64_LINTIAN_OVERRIDES)
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_B64_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/b64")
  file(CHMOD "${root}/share/lintian/overrides/b64" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Folders made on the way (usr/, usr/bin/) get the modes of the umask; Debian
# packages hold them as 0755 whatever the umask of the build.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

file(GLOB_RECURSE pages "${root}/*/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  b64_gzip("${page}")
endforeach()

file(COPY "${CPACK_B64_DEBIAN_CHANGELOG}" DESTINATION "${docdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(changelog IN ITEMS changelog changelog.Debian)
  b64_gzip("${docdir}/${changelog}")
endforeach()
