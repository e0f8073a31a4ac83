# Writes the version header at every build, not only when CMake configures: the version
# names the commit the source was built from and, when a tracked file differs from that
# commit, ".dirty" (1.1.0+g1a2b3c4.dirty), so that results of an edited model never claim
# to come from the unmodified source. A source package without .git names the version
# alone. The header is written only when its text changes, so that a build without
# changes recompiles nothing.
#
#   cmake -D SOURCE_DIR=... -D VERSION=1.1.0 -D TEMPLATE=version.h.in -D OUTPUT=version.h
#         [-D GIT_EXECUTABLE=git] -P write_version.cmake
if(NOT GIT_EXECUTABLE)
  find_program(GIT_EXECUTABLE git)
endif()
set(TESMARA_VERSION ${VERSION})
if(GIT_EXECUTABLE AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE commit_status ERROR_QUIET)
  if(commit_status EQUAL 0 AND commit)
    set(TESMARA_VERSION "${VERSION}+g${commit}")
    # Tracked files only: a file git does not know is not part of the build until a
    # tracked CMakeLists names it. No optional locks: a build never holds up another
    # git command in the same tree.
    execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks status --porcelain
                            --untracked-files=no
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status_status ERROR_QUIET)
    if(NOT status_status EQUAL 0 OR NOT changes STREQUAL "")
      set(TESMARA_VERSION "${TESMARA_VERSION}.dirty")
    endif()
  endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
