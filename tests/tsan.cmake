# The game threads under ThreadSanitizer. The main test build uses
# AddressSanitizer, which cannot share a program with ThreadSanitizer, so
# this one small program compiles the thread and session sources itself
# with -fsanitize=thread (its own compile and link options replace the
# build's sanitizer flags) and supplies the few outside services they call
# (game lock, backend, window focus, script calls, the realm) in its
# driver. The script calls run real Lua on one shared state, so the
# interpreter is compiled here with -fsanitize=thread too: a script step
# made without the game lock is then a reported race. It costs ten source
# files, the Lua core and a few seconds per run, not a second build tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  get_target_property(_lua_tsan_sources lua SOURCES)
  add_library(lua_tsan STATIC EXCLUDE_FROM_ALL ${_lua_tsan_sources})
  target_include_directories(lua_tsan PUBLIC $<TARGET_PROPERTY:lua,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(lua_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-w;-UNDEBUG;-fwrapv")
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
  target_include_directories(GameThreads_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(GameThreads_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(GameThreads_tsan PRIVATE lua_tsan Threads::Threads ${CMAKE_DL_LIBS} m)
  add_test(NAME GameThreadsTsan COMMAND GameThreads_tsan)
  set_tests_properties(GameThreadsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
