# The companion's commands that draw nothing start without the toolkit's libraries;
# render loads them, which shows that the check sees a library being loaded, and a
# batch asked for its figure loads the charts.
# Expects PROGRAM and SCRATCH.
function(loaded_libraries out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files QT_QPA_PLATFORM=offscreen
                          "${PROGRAM}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE trace)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tesmara ${ARGN} failed (${status}): ${trace}")
  endif()
  set(${out} "${trace}" PARENT_SCOPE)
endfunction()

set(part "${SCRATCH}.part.json")
foreach(command "run;--seed;1" "batch;--runs;2;--format;csv" "seeds;--seed;1;--runs;2"
        "batch;--runs;2;--seed;1;--shard;1/1;--output;${part}" "merge;${part}")
  loaded_libraries(trace ${command})
  if(trace MATCHES "libQt6[A-Za-z]*")
    message(FATAL_ERROR "tesmara ${command} loads ${CMAKE_MATCH_0}")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}" "${part}")
loaded_libraries(trace render --seed 1 --output "${SCRATCH}")
if(NOT trace MATCHES "libQt6Gui")
  message(FATAL_ERROR "tesmara render drew without loading the toolkit: the check sees nothing")
endif()

loaded_libraries(trace batch --runs 2 --format csv --output "${SCRATCH}/summary.csv"
                 --plot "${SCRATCH}/summary.png")
if(NOT trace MATCHES "libQt6Gui")
  message(FATAL_ERROR "tesmara batch --plot drew its figure without loading the toolkit")
endif()
