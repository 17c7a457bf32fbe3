# The signature search and the table loading of the engine shell library.
wd_benchmark(NAME engine_search_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_search_bench.cpp
  LIBS wd_engine_test_engine)
if(TARGET engine_search_bench)
  # Function 0 is also timed through the stand-in engine when it is staged.
  add_dependencies(engine_search_bench qrm)
  target_compile_definitions(engine_search_bench PRIVATE WD_STAGE_DIR="${WD_STAGE_DIR}")
endif()
