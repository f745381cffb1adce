# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes a package. CPack
# stamps every file, folder and archive member of a .deb with
# SOURCE_DATE_EPOCH when that is set; without it they would carry the time of
# the build. So it defaults to the date chosen when configuring (see
# source_date.cmake), and a plain `cpack` makes the same package every time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_B64_SOURCE_DATE_EPOCH}")
endif()
