# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE), for the .deb
# and the ZIP alike: every time stamp in a package is the time of the
# commit it is built from, so that two builds of one commit give the same
# bytes, from any clone and on any day (Debian's reproducible-builds
# practice). cpack takes the time from SOURCE_DATE_EPOCH; one that the
# caller set is kept. Without git metadata (a tree exported from the
# repository) the time is the changelog's, Sat, 17 Jul 1993 12:00:00 UTC.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(commit_time "")
  if(CPACK_VEXTINT_GIT)
    execute_process(COMMAND "${CPACK_VEXTINT_GIT}" -C "${CPACK_VEXTINT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time ERROR_VARIABLE git_said RESULT_VARIABLE git_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(git_failed)
      message(STATUS "No commit time for the package's files (${git_said}); they carry the changelog's")
      set(commit_time "")
    endif()
  endif()
  if(NOT commit_time MATCHES "^[0-9]+$")
    set(commit_time 742910400)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
# A ZIP entry's DOS date is local time: the same in every time zone only
# when it is taken in one.
set(ENV{TZ} UTC0)
# The .deb's own members (debian-binary, control.tar.gz, data.tar.gz) take
# their modes from the umask of cpack, as dpkg-buildpackage's would if it
# did not set 022 itself.
execute_process(COMMAND sh -c umask OUTPUT_VARIABLE umask OUTPUT_STRIP_TRAILING_WHITESPACE)
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT umask STREQUAL "0022")
  message(WARNING "cpack runs under umask ${umask}: the .deb differs from a build under umask 022 in the modes "
                  "of its members. For the same bytes as every other build of this commit: umask 022; cpack")
endif()
