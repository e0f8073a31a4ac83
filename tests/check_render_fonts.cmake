# tesmara render draws the chart panels byte for byte as stored, with the machine's own
# fonts and with a conflicting serif: a fontconfig that hides Liberation Serif and makes
# DejaVu Serif Bold the match for "Times New Roman" and "Liberation Serif". The chart
# texts come from the glyph table made with the program, so no font installed later
# changes a pixel of them.
# Expects PROGRAM, REFERENCES (folders named seed-dist-rate) and SCRATCH.
set(conflict "${SCRATCH}/conflicting-serif.conf")
file(MAKE_DIRECTORY "${SCRATCH}")
file(WRITE "${conflict}" [=[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>*LiberationSerif*</glob></rejectfont></selectfont>
  <alias binding="strong"><family>Times New Roman</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="strong"><family>Liberation Serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
]=])

# The conflict must be real, or the check would see nothing.
find_program(FC_MATCH fc-match)
if(FC_MATCH)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${conflict}
                          ${FC_MATCH} "Times New Roman:bold"
                  OUTPUT_VARIABLE matched OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT matched MATCHES "DejaVu Serif")
    message(FATAL_ERROR "the conflicting fontconfig matches ${matched}, not DejaVu Serif Bold")
  endif()
endif()

file(GLOB cases RELATIVE "${REFERENCES}" "${REFERENCES}/*")
foreach(fonts system conflicting)
  set(environment QT_QPA_PLATFORM=offscreen)
  if(fonts STREQUAL "conflicting")
    list(APPEND environment FONTCONFIG_FILE=${conflict})
  endif()
  foreach(case IN LISTS cases)
    string(REPLACE "-" ";" parts "${case}")
    list(GET parts 0 seed)
    list(GET parts 1 dist)
    list(GET parts 2 rate)
    set(out "${SCRATCH}/${fonts}/${case}")
    file(REMOVE_RECURSE "${out}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                            "${PROGRAM}" render --seed ${seed} --dist ${dist} --rate ${rate}
                            --output "${out}"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "tesmara render for ${case} with the ${fonts} fonts failed: ${errors}")
    endif()
    foreach(panel population perception process)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                              "${REFERENCES}/${case}/${panel}.png" "${out}/${panel}.png"
                      RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${case}: ${panel}.png with the ${fonts} fonts differs from "
                            "${REFERENCES}/${case}/${panel}.png (kept in ${out})")
      endif()
    endforeach()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
