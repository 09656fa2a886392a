# The test command's second chance: only cases that failed by the leak
# checker's tracer crash run again, each on its own.
add_test(NAME testCommand.RerunsOnlyTracerCrashes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/rerun/rerunTracerCrashesTest.sh
    ${PROJECT_SOURCE_DIR}/tools/rerunTracerCrashes.sh)
