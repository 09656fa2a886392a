# The world and pathfinding tests load the sample realm the realm writer
# makes: building the test program writes it first.
if(TARGET ZOK_tests AND TARGET sample_realm)
  add_dependencies(ZOK_tests sample_realm)
endif()
