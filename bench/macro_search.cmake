# The macro-pattern search of the engine shell library.
wd_benchmark(NAME macro_search_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macro_search_bench.cpp
  LIBS wd_engine_test_engine)
