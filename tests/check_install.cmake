# Installs a build into a scratch prefix and checks the freedesktop layout.
# Expects BUILD_DIR and PREFIX.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file bin/tesmara-sim bin/tesmara share/applications/tesmara-sim.desktop
             share/icons/hicolor/scalable/apps/tesmara-sim.svg
             share/metainfo/org.tesmara.tesmara_sim.metainfo.xml
             share/doc/tesmara/copyright)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()

# The installed companion finds its drawing module in the library folder.
file(GLOB_RECURSE module "${PREFIX}/lib*/tesmara/libtesmara-drawing.so")
if(NOT module)
  message(FATAL_ERROR "missing after install: the drawing module under lib*/tesmara")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        "${PREFIX}/bin/tesmara" render --seed 1 --output "${PREFIX}/render-check"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed tesmara cannot render: ${out}")
endif()
execute_process(COMMAND "${PREFIX}/bin/tesmara" batch --runs 2 --format csv
                        --output "${PREFIX}/plot-check.csv" --plot "${PREFIX}/plot-check.svg"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/plot-check.svg")
  message(FATAL_ERROR "the installed tesmara cannot plot: ${out}")
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/tesmara-sim.desktop"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR out MATCHES "error")
    message(FATAL_ERROR "desktop entry does not validate: ${out}")
  endif()
endif()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
                          "${PREFIX}/share/metainfo/org.tesmara.tesmara_sim.metainfo.xml"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "metainfo does not validate: ${out}")
  endif()
endif()
