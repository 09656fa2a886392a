# Game objects read by the view preparation under ThreadSanitizer: a small
# program compiling the object core and the few base files it needs with
# -fsanitize=thread (like GameThreads_tsan, not a second build tree); the
# map, entity, terrain and sound calls it never reaches are supplied by its
# driver.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VELLORA_FUZZ)
  set(_objects_tsan_srcs)
  foreach(_f
      ZOK/objects/geObject ZOK/objects/geObjectMotion ZOK/objects/geObjectAnim ZOK/objects/geObjectAttach
      ZOK/objects/geHandle ZOK/editor/edGroups
      ZUB/core/crAlloc ZUB/core/crAngle ZUB/core/crBox ZUB/core/crDebug ZUB/core/crGeometry ZUB/core/crPersist
      ZUB/core/crPoint ZUB/core/crRandom ZUB/core/crRandomPersist ZUB/core/crStats ZUB/core/crString
      Platform/ptSync Platform/ptSystem Platform/ptDebugOutput)
    list(APPEND _objects_tsan_srcs ${PROJECT_SOURCE_DIR}/${_f}.cpp)
  endforeach()
  add_executable(Objects_tsan ${CMAKE_CURRENT_SOURCE_DIR}/tsan/objectsTsan.cpp ${_objects_tsan_srcs})
  target_include_directories(Objects_tsan PRIVATE ${PROJECT_SOURCE_DIR}
    $<TARGET_PROPERTY:lua,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(Objects_tsan PROPERTIES
    COMPILE_OPTIONS "-fsanitize=thread;-fno-omit-frame-pointer;-Wall;-Wextra;-Wno-unused-parameter"
    LINK_OPTIONS "-fsanitize=thread")
  target_link_libraries(Objects_tsan PRIVATE Threads::Threads)
  add_test(NAME ObjectsTsan COMMAND Objects_tsan)
  set_tests_properties(ObjectsTsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66")
endif()
