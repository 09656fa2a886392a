# The game threads under ThreadSanitizer. The main test build uses
# AddressSanitizer, which cannot share a program with ThreadSanitizer, so
# this one small program compiles the thread and session sources itself
# with -fsanitize=thread (its own compile and link options replace the
# build's sanitizer flags) and supplies the few outside services they call
# (game lock, backend, window focus, script calls, the realm) in its
# driver. It costs ten source files and a few seconds per run, not a second
# build tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  add_executable(GameThreads_tsan
    ${CMAKE_CURRENT_SOURCE_DIR}/tsan/gameThreadsTsan.cpp
    ${PROJECT_SOURCE_DIR}/ZOK/app/appThreads.cpp
    ${PROJECT_SOURCE_DIR}/ZOK/world/geSession.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crDebug.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crPersist.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crRandom.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crRandomPersist.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptSync.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptSystem.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptDebugOutput.cpp)
  target_include_directories(GameThreads_tsan PRIVATE ${PROJECT_SOURCE_DIR}
    $<TARGET_PROPERTY:lua,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(GameThreads_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(GameThreads_tsan PRIVATE Threads::Threads)
  add_test(NAME GameThreadsTsan COMMAND GameThreads_tsan)
  set_tests_properties(GameThreadsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
