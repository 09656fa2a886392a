# The video tests play the sample clip the build writes.
if(TARGET ZAD_tests AND TARGET sample_video)
  add_dependencies(ZAD_tests sample_video)
endif()
