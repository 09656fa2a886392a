# Script tests: Lua_tests boots the script host headless over a small data
# folder and runs every tests/lua/*.lua as one GoogleTest case. A case fails
# on a script error or a failed assert.
file(GLOB _lua_runner CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lua/*.cpp)
add_executable(Lua_tests ${_lua_runner})
target_link_libraries(Lua_tests PRIVATE ZOK GTest::gtest GTest::gtest_main)
target_compile_definitions(Lua_tests PRIVATE
  VELLORA_LUA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/lua"
  VELLORA_DATA_DIR="${VELLORA_DATA_DIR}"
  VELLORA_TEST_DATA_DIR="${VELLORA_TEST_DATA_DIR}")
vellora_test_pch(Lua_tests)
gtest_discover_tests(Lua_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
vellora_shuffled_run(Lua_tests)
