# Threaded frames under ThreadSanitizer: the hand-over of the engine's two
# render frames (ZAD/frame/reFrameExchange.cpp) between a builder thread and
# the device thread, compiled with -fsanitize=thread in a small program of
# its own (like GameThreads_tsan, not a second build tree). The driver
# builds and draws frames the way Engine::Render does with zad.RenderMT 1;
# frame contents are plain memory, so anything the hand-over fails to order
# is a reported race.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  add_executable(FrameThreads_tsan
    ${CMAKE_CURRENT_SOURCE_DIR}/tsan/frameThreadsTsan.cpp
    ${PROJECT_SOURCE_DIR}/ZAD/frame/reFrameExchange.cpp)
  target_include_directories(FrameThreads_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(FrameThreads_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(FrameThreads_tsan PRIVATE Threads::Threads)
  add_test(NAME FrameThreadsTsan COMMAND FrameThreads_tsan)
  set_tests_properties(FrameThreadsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
