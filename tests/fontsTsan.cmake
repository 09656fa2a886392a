# The font table and faces under ThreadSanitizer: a small program compiling
# the font module and the base files it needs with -fsanitize=thread (like
# Splat_tsan). FreeType itself is the system's library, not instrumented:
# the races it finds are on the module's own table and faces.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ AND VELLORA_SAMPLE_FONT)
  find_package(Freetype REQUIRED)
  set(_fonts_tsan_srcs)
  foreach(_f ZAD/ui/uiFontFace ZUB/core/crDebug ZUB/core/crString ZUB/core/crUtf8 ZUB/core/crPersist
      ZUB/core/crRandom ZUB/core/crRandomPersist Platform/ptSync Platform/ptSystem Platform/ptDebugOutput
      Platform/ptClipboard)
    list(APPEND _fonts_tsan_srcs ${PROJECT_SOURCE_DIR}/${_f}.cpp)
  endforeach()
  add_executable(Fonts_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/fontsTsan.cpp ${_fonts_tsan_srcs})
  target_include_directories(Fonts_tsan PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(Fonts_tsan PRIVATE VELLORA_SAMPLE_FONT="${VELLORA_SAMPLE_FONT}")
  set_target_properties(Fonts_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(Fonts_tsan PRIVATE lua_tsan Freetype::Freetype Threads::Threads ${CMAKE_DL_LIBS} m)
  add_test(NAME FontsTsan COMMAND Fonts_tsan)
  set_tests_properties(FontsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
