# The module the sanitizer defaults test loads (tests/Platform/
# ptSanitizerDefaultsTest.cpp): a C file, so the test program's glob of
# .cpp files leaves it out.
if(VELLORA_SANITIZE AND TARGET Platform_tests)
  add_library(TlsProbe MODULE ${CMAKE_CURRENT_SOURCE_DIR}/Platform/ptTlsProbe.c)
  add_dependencies(Platform_tests TlsProbe)
  target_compile_definitions(Platform_tests PRIVATE VELLORA_TLS_PROBE="$<TARGET_FILE:TlsProbe>")
endif()
