# The animation runtime under ThreadSanitizer: a small program compiling the
# runtime, its records and the statistics base with -fsanitize=thread (like
# Splat_tsan), driven by threads that each sample with a pose of their own.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  set(_granny_tsan_srcs)
  foreach(_f ZAD/mesh/reGrannyRuntime ZAD/mesh/reGrannyFile ZUB/core/crStats ZUB/core/crString ZUB/core/crDebug
      Platform/ptSync Platform/ptSystem Platform/ptDebugOutput)
    list(APPEND _granny_tsan_srcs ${PROJECT_SOURCE_DIR}/${_f}.cpp)
  endforeach()
  add_executable(GrannyRuntime_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/reGrannyRuntimeTsan.cpp ${_granny_tsan_srcs})
  target_include_directories(GrannyRuntime_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(GrannyRuntime_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(GrannyRuntime_tsan PRIVATE Threads::Threads)
  add_test(NAME GrannyRuntimeTsan COMMAND GrannyRuntime_tsan)
  set_tests_properties(GrannyRuntimeTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
