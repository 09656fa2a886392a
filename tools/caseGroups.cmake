# Run by CTest (cmake -P) before it runs the tests of one GoogleTest
# program: lists the program's cases and writes CTEST_FILE, one CTest test
# per group of at most GROUP_SIZE cases of one test suite, each group run in
# one process of the program.
#
# Starting a sanitizer-built test program and checking it for leaks at its
# exit costs more than most of its cases (about two processor seconds for the
# renderer's program, whose sanitizer data is tens of megabytes): one process
# per case spent most of the test run's time on that. A group keeps failures
# apart by suite, its leak check at exit covers its cases, and its output
# names the failed case.
#
# Variables: PROGRAM, WORKING_DIR, GROUP_SIZE, GROUP_TIMEOUT, CTEST_FILE.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result
  TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "listing the cases of ${PROGRAM} failed (${_result}):\n${_listing}\n${_errors}")
endif()

# Parameter and type comments may hold brackets and semicolons, which a
# CMake list would take apart: they go first.
string(REGEX REPLACE "[ \t]+#[^\n]*" "" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")

set(_suites "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ \t]+)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set("_cases_${_suite}" "")
  elseif(_line MATCHES "^  ([^ \t]+)$" AND DEFINED _suite)
    set(_case "${CMAKE_MATCH_1}")
    if(NOT _suite MATCHES "^DISABLED_|/DISABLED_" AND NOT _case MATCHES "^DISABLED_")
      list(APPEND "_cases_${_suite}" "${_case}")
    endif()
  endif()
endforeach()

set(_script "")
foreach(_suite IN LISTS _suites)
  set(_cases ${_cases_${_suite}})
  list(LENGTH _cases _count)
  if(_count EQUAL 0)
    continue()
  endif()
  # As few groups as the size allows, of even sizes.
  math(EXPR _groups "(${_count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
  math(EXPR _size "(${_count} + ${_groups} - 1) / ${_groups}")
  foreach(_group RANGE 1 ${_groups})
    if(_groups EQUAL 1)
      set(_name "${_suite}")
      set(_filter "${_suite}.*")
    else()
      set(_name "${_suite}:${_group}")
      math(EXPR _first "(${_group} - 1) * ${_size}")
      list(SUBLIST _cases ${_first} ${_size} _part)
      list(TRANSFORM _part PREPEND "${_suite}.")
      list(JOIN _part ":" _filter)
    endif()
    string(APPEND _script
      "add_test([==[${_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${_filter}]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " TIMEOUT ${GROUP_TIMEOUT})\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${_script}")
