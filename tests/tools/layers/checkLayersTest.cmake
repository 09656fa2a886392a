# Runs tools/checkLayers.py over the small tree beside this file, which
# holds an include of a higher folder, an include of a drawing sibling that
# is not allowed, an allowed one, and ZOK includes of a higher folder in a
# header (reported) and in a source (not checked): the script must fail and
# name exactly the two ZAD includes and the ZOK header's, by file and line.
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${CMAKE_CURRENT_LIST_DIR}/tree
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out)
file(READ ${CMAKE_CURRENT_LIST_DIR}/expected.txt _expected)
if(NOT _rc EQUAL 1)
  message(FATAL_ERROR "checkLayers.py exited with ${_rc}, not 1:\n${_out}")
endif()
if(NOT _out STREQUAL _expected)
  message(FATAL_ERROR "checkLayers.py printed:\n${_out}\ninstead of:\n${_expected}")
endif()
