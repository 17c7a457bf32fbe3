# The cost of one call into a code module: empty, with one service call, and a whole
# repair-routine run. Goal: an empty call under 20 microseconds.
wd_benchmark(NAME module_call_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_call_bench.cpp
             LIBS wd_engine_test_engine)
