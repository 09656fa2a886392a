# Runs tools/luacheckGlobals.py over faults.lua beside this file: the check
# must fail and report exactly the lines marked "fault", by line and code.
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${API} --run faults.lua --luacheck ${LUACHECK}
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a script with faults:\n${_out}${_err}")
endif()
string(REGEX MATCHALL "faults.lua:[0-9]+:[0-9]+: \\(W[0-9]+\\)" _found "${_out}")
string(REPLACE ";" "\n" _found "${_found}")
set(_expected "faults.lua:9:11: (W113)
faults.lua:10:11: (W143)
faults.lua:11:11: (W113)
faults.lua:13:1: (W142)
faults.lua:14:1: (W111)")
if(NOT _found STREQUAL _expected)
  message(FATAL_ERROR "the check reported:\n${_found}\ninstead of:\n${_expected}\n\n${_out}${_err}")
endif()
