# The renderer's folders stay in layers: tools/checkLayers.py fails, naming
# file and line, when a ZAD folder (or a ZOK header) includes a higher
# folder. The second test runs it over a small tree of its own to show that
# it catches such includes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers.Includes
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/checkLayers.py ${PROJECT_SOURCE_DIR})
add_test(NAME layers.CatchesHigherIncludes
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/checkLayers.py
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/layers/checkLayersTest.cmake)
