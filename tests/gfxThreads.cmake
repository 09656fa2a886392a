# The render device's thread rules under ThreadSanitizer: a small program
# compiling the layer's front end and recording backend itself with
# -fsanitize=thread (like GameThreads_tsan, not a second build tree).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  file(GLOB _gfx_tsan_srcs
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/*.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/Null/*.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/Test/*.cpp)
  add_executable(GfxThreads_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/gfxThreadsTsan.cpp ${_gfx_tsan_srcs})
  target_include_directories(GfxThreads_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(GfxThreads_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(GfxThreads_tsan PRIVATE Threads::Threads)
  add_test(NAME GfxThreadsTsan COMMAND GfxThreads_tsan)
  set_tests_properties(GfxThreadsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
