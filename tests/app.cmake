# The program's end-to-end tests start the real executable and make packs
# with the pack tool.
if(TARGET Src_tests)
  target_compile_definitions(Src_tests PRIVATE
    VELLORA_PROGRAM="$<TARGET_FILE:vellora3>"
    VELLORA_HPK="$<TARGET_FILE:hpk>"
    VELLORA_REALMGEN="$<TARGET_FILE:realmgen>"
    VELLORA_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
    VELLORA_DOCS_DIR="${PROJECT_SOURCE_DIR}/docs"
    VELLORA_GAMEDATA_DIR="${PROJECT_SOURCE_DIR}/Src/GameData"
    VELLORA_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/data/golden")
  add_dependencies(Src_tests vellora3 hpk realmgen sample_pack)
  # The window tests send a window manager's close request themselves.
  find_package(X11 REQUIRED)
  target_link_libraries(Src_tests PRIVATE X11::X11)
endif()
