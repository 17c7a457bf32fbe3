# The cost of one call into a code module: empty, with one service call, a whole
# repair-routine run, and a module that rewrites its own loop on every pass. Goal: an
# empty call under 20 microseconds.
wd_benchmark(NAME module_call_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module_call_bench.cpp
             LIBS wd_engine_test_engine)
