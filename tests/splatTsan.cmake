# The splat module's locks under ThreadSanitizer: a small program compiling
# the module and the base files it needs with -fsanitize=thread (like
# GameThreads_tsan); the terrain, variables, device and buffers it calls are
# supplied by its driver.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  set(_splat_tsan_srcs)
  foreach(_f ZAD/terrain/trTerrainSplat ZUB/core/crDebug ZUB/core/crString ZUB/core/crPersist ZUB/core/crRandom
      ZUB/core/crRandomPersist Platform/ptSync Platform/ptSystem Platform/ptDebugOutput)
    list(APPEND _splat_tsan_srcs ${PROJECT_SOURCE_DIR}/${_f}.cpp)
  endforeach()
  add_executable(Splat_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/splatTsan.cpp ${_splat_tsan_srcs})
  target_include_directories(Splat_tsan PRIVATE ${PROJECT_SOURCE_DIR}
    $<TARGET_PROPERTY:lua,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(Splat_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(Splat_tsan PRIVATE Threads::Threads)
  add_test(NAME SplatTsan COMMAND Splat_tsan)
  set_tests_properties(SplatTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
