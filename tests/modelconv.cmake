# The model converter: glTF in, the engine's mesh, animation and .gr2 files
# out, read back by the engine's own readers.
if(TARGET modelconv_lib)
  add_executable(Modelconv_tests ${CMAKE_CURRENT_SOURCE_DIR}/tools/modelconv/mcModelconvTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/modelconv/mcSkinTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/modelconv/mcGrannyTest.cpp)
  target_link_libraries(Modelconv_tests PRIVATE modelconv_lib ZAD GTest::gtest GTest::gtest_main)
  gtest_discover_tests(Modelconv_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
