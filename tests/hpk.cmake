# The hpk tool: the shell round trip over plain and page-compressed packs,
# and Hpk_tests, which runs the built tool on packs it cannot be asked to
# make itself (a pack inside a codec block) and on bad input.
add_test(NAME hpk.RoundTrip COMMAND bash ${PROJECT_SOURCE_DIR}/tools/hpk/hpkTest.sh $<TARGET_FILE:hpk>)
# The realm writer's options and messages.
add_test(NAME realmgen.Options COMMAND bash ${PROJECT_SOURCE_DIR}/tools/realmgen/realmgenTest.sh
  $<TARGET_FILE:realmgen>)
if(TARGET hpk)
  add_executable(Hpk_tests ${CMAKE_CURRENT_SOURCE_DIR}/tools/hpk/hpkTest.cpp)
  target_link_libraries(Hpk_tests PRIVATE ZUB GTest::gtest GTest::gtest_main)
  target_compile_definitions(Hpk_tests PRIVATE VELLORA_HPK="$<TARGET_FILE:hpk>")
  add_dependencies(Hpk_tests hpk)
  gtest_discover_tests(Hpk_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
