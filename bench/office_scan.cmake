# The Office document scan over the outside documents and the built infected copies.
if(TARGET wd_office_builders)
  wd_benchmark(NAME office_scan_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/office_scan_bench.cpp
    LIBS wd_office_builders wd_engine_test_engine wd_test_support)
endif()
