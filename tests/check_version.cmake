# The version header of a checkout: the commit, then ".dirty" once a tracked file is
# edited (written again by the next build), and the commit alone again once the edit is
# committed; a source without .git names the version alone.
#   cmake -D SCRIPT=write_version.cmake -D TEMPLATE=version.h.in -D SCRATCH=dir
#         -D GIT_EXECUTABLE=git -P check_version.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/tree)
set(header ${SCRATCH}/version.h)

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -c user.name=t -c user.email=t@t ${ARGN}
                  WORKING_DIRECTORY ${SCRATCH}/tree RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${error}")
  endif()
endfunction()

function(expect_version pattern)
  execute_process(COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${SCRATCH}/tree -D VERSION=9.8.7
                          -D GIT_EXECUTABLE=${GIT_EXECUTABLE} -D TEMPLATE=${TEMPLATE}
                          -D OUTPUT=${header} -P ${SCRIPT}
                  RESULT_VARIABLE status)
  file(STRINGS ${header} line REGEX "define TESMARA_VERSION")
  if(NOT status EQUAL 0 OR NOT line MATCHES "${pattern}")
    message(FATAL_ERROR "expected a version matching ${pattern}, got: ${line}")
  endif()
endfunction()

file(WRITE ${SCRATCH}/tree/run.cpp "int a;\n")
expect_version("\"9\\.8\\.7\"")
git(init -q)
git(add run.cpp)
git(commit -q -m one)
expect_version("\"9\\.8\\.7\\+g[0-9a-f]+\"")
# A file git does not track is not part of the build.
file(WRITE ${SCRATCH}/tree/notes.txt "x\n")
expect_version("\"9\\.8\\.7\\+g[0-9a-f]+\"")
file(WRITE ${SCRATCH}/tree/run.cpp "int b;\n")
expect_version("\"9\\.8\\.7\\+g[0-9a-f]+\\.dirty\"")
git(commit -q -a -m two)
expect_version("\"9\\.8\\.7\\+g[0-9a-f]+\"")
