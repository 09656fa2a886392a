# The navigation mesh's polygon code checked against outside references:
# Clipper's difference and union and CGAL's convex partitions (test only).
find_package(CGAL QUIET)
if(TARGET ZOK AND CGAL_FOUND AND EXISTS /usr/include/polyclipping/clipper.hpp)
  add_executable(NavOracle_tests ${CMAKE_CURRENT_SOURCE_DIR}/oracle/navOracleTest.cpp)
  target_include_directories(NavOracle_tests PRIVATE /usr/include/polyclipping ${CMAKE_CURRENT_SOURCE_DIR}/ZOK/pathfinding)
  target_link_libraries(NavOracle_tests PRIVATE ZOK polyclipping CGAL::CGAL GTest::gtest GTest::gtest_main)
  gtest_discover_tests(NavOracle_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endif()
