# The video tests play the sample clip the build writes.
if(TARGET ZAD_tests AND TARGET sample_video)
  add_dependencies(ZAD_tests sample_video)
endif()
# The program's run plays it in the sample.
if(TARGET Src_tests AND TARGET sample_video)
  add_dependencies(Src_tests sample_video)
endif()
