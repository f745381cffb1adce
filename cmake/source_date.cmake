# The date that the manual page and the Debian package carry, chosen so that
# two builds of one commit make the same files. The first of these wins:
#
#   1. SOURCE_DATE_EPOCH in the environment when configuring (seconds since
#      1970-01-01 UTC; https://reproducible-builds.org/specs/source-date-epoch/);
#   2. the committer time of the last commit, when the source folder is the
#      top of a git checkout (not merely a folder inside some other checkout);
#   3. the date of the newest entry in CHANGELOG.md, at 00:00 UTC, for a
#      source tarball without git history.
#
# Sets, in the including scope:
#   B64_SOURCE_DATE_EPOCH  the chosen time, in seconds since 1970 (UTC)
#   B64_SOURCE_DATE_FROM   which of the three it came from
#   B64_MAN_DATE           that date as YYYY-MM-DD, for the manual page
#   B64_DEBIAN_DATE        that time as Debian changelogs write it
# The date is read when configuring: run cmake again after a commit.

# Days from 1970-01-01 to the given date of the Gregorian calendar.
function(b64_days_from_civil out year month day)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# Formats a time in UTC. string(TIMESTAMP) formats only the current time, or
# SOURCE_DATE_EPOCH when that is set, so the variable is set for the call.
function(b64_format_epoch out epoch format)
  set(had_epoch OFF)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch ON)
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP text "${format}" UTC)
  if(had_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets out to the last commit's time, or leaves it empty.
function(b64_last_commit_epoch out)
  set(${out} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE top
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -c log.showSignature=false log -1 --format=%ct
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(${out} ${epoch} PARENT_SCOPE)
  endif()
endfunction()

# Sets out to the time of the newest CHANGELOG.md entry ("## [1.2.3] - YYYY-MM-DD").
function(b64_changelog_epoch out)
  set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} entries REGEX "^## \\[[^]]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  list(LENGTH entries count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${changelog} has no entry like '## [1.2.3] - YYYY-MM-DD' to take the date from")
  endif()
  list(GET entries 0 newest)
  string(REGEX MATCH "([0-9]+)-0*([0-9]+)-0*([0-9]+)$" date "${newest}")
  b64_days_from_civil(days ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  math(EXPR epoch "${days} * 86400")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(B64_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT B64_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH='${B64_SOURCE_DATE_EPOCH}' is not a number of seconds since 1970")
  endif()
  set(B64_SOURCE_DATE_FROM "SOURCE_DATE_EPOCH")
else()
  b64_last_commit_epoch(B64_SOURCE_DATE_EPOCH)
  set(B64_SOURCE_DATE_FROM "the last commit")
  if(B64_SOURCE_DATE_EPOCH STREQUAL "")
    b64_changelog_epoch(B64_SOURCE_DATE_EPOCH)
    set(B64_SOURCE_DATE_FROM "the newest entry of CHANGELOG.md")
  endif()
endif()
b64_format_epoch(B64_MAN_DATE ${B64_SOURCE_DATE_EPOCH} "%Y-%m-%d")
b64_format_epoch(B64_DEBIAN_DATE ${B64_SOURCE_DATE_EPOCH} "%a, %d %b %Y %H:%M:%S +0000")
message(STATUS "Source date: ${B64_MAN_DATE} (${B64_SOURCE_DATE_EPOCH}, from ${B64_SOURCE_DATE_FROM})")
