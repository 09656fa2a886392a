# The render device's thread rules under ThreadSanitizer: small programs
# compiling the layer's front end and recording backend themselves with
# -fsanitize=thread (like GameThreads_tsan, not a second build tree).
# GfxThreads_tsan: a loader thread fills Managed resources while the device
# thread draws. DDSReaderThreads_tsan: the asynchronous file reader's thread
# fills the DDS reader's locked staging levels while the device thread
# polls; it also compiles the reader, the file reader and the file-system
# facade, over files held in memory.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  file(GLOB _gfx_tsan_srcs
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/*.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/Null/*.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Gfx/Test/*.cpp)
  function(gfx_tsan_program NAME TEST)
    add_executable(${NAME} ${ARGN} ${_gfx_tsan_srcs})
    target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${NAME} PROPERTIES
      COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
      LINK_OPTIONS "-fsanitize=thread")
    target_link_libraries(${NAME} PRIVATE Threads::Threads)
    add_test(NAME ${TEST} COMMAND ${NAME})
    set_tests_properties(${TEST} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
  endfunction()
  gfx_tsan_program(GfxThreads_tsan GfxThreadsTsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/gfxThreadsTsan.cpp)
  gfx_tsan_program(DDSReaderThreads_tsan DDSReaderThreadsTsan
    ${CMAKE_CURRENT_SOURCE_DIR}/tsan/txDDSReaderTsan.cpp
    ${PROJECT_SOURCE_DIR}/ZAD/textures/txDDSReader.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/fs/ioZubAsyncReader.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/fs/fsFileSystem.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/fs/fsBlockStream.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crDebug.cpp
    ${PROJECT_SOURCE_DIR}/ZUB/core/crString.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptSync.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptSystem.cpp
    ${PROJECT_SOURCE_DIR}/Platform/ptDebugOutput.cpp)
endif()
