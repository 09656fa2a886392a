# The script check: luacheck over the game's scripts (data/ and examples/)
# with the engine's names read from the script reference in docs/api/
# (tools/luacheckGlobals.py); an undefined global or a field an engine table
# lacks fails it. The second test runs it over a small script of known
# faults and checks that each is named and nothing else.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(LUACHECK_EXECUTABLE luacheck)
if(NOT LUACHECK_EXECUTABLE)
  set(LUACHECK_EXECUTABLE luacheck-not-installed-run-tools-setup.sh)
endif()
add_test(NAME luacheck.Scripts
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/luacheckGlobals.py ${PROJECT_SOURCE_DIR}/docs/api
    --run data examples --luacheck ${LUACHECK_EXECUTABLE}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
add_test(NAME luacheck.CatchesUndefinedNames
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DLUACHECK=${LUACHECK_EXECUTABLE}
    -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/luacheckGlobals.py -DAPI=${PROJECT_SOURCE_DIR}/docs/api
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/luacheck/luacheckTest.cmake)
