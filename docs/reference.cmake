# Runs doxygen over the public headers and the guide (cmake -P).
#   DOXYGEN   the doxygen program, or empty when it was not found
#   DOXYFILE  the configured Doxyfile
#   OUTPUT    the output directory (the HTML lands in OUTPUT/html)
# Fails on any warning: an undocumented exported function, type, field or
# macro, a broken reference or a missing example file.
if(NOT DOXYGEN)
  message(FATAL_ERROR "doxygen not found: scripts/install-deps.sh installs it "
                      "(Debian package doxygen); then re-run cmake")
endif()
file(REMOVE_RECURSE ${OUTPUT}/html)
file(MAKE_DIRECTORY ${OUTPUT})
set(ENV{KX_DOCS_OUTPUT} ${OUTPUT})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR err MATCHES "warning|error")
  message(FATAL_ERROR "doxygen failed (${rc}):\n${err}${out}")
endif()
if(NOT EXISTS ${OUTPUT}/html/index.html)
  message(FATAL_ERROR "doxygen wrote no ${OUTPUT}/html/index.html")
endif()
message(STATUS "API reference: ${OUTPUT}/html/index.html")
