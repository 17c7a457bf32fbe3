# The file scan over 2,000 files of 64 KiB (real programs of /usr/bin and infected test
# programs), through TESSARON.DLL of the product folder and through wdscan, in files per
# second. Goal: 5,000 files per second through the library on one core. And the resident
# memory of one process over 100,000 scans through the library: goal, under 10 MB growth
# from the 1,000th scan to the last.
wd_benchmark(NAME file_scan_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_scan_bench.cpp
  LIBS wd_test_viruses wd_staged_engine wdplat)
if(TARGET file_scan_bench)
  add_dependencies(file_scan_bench product)
  target_compile_definitions(file_scan_bench PRIVATE WD_STAGE_DIR="${WD_STAGE_DIR}")
endif()
