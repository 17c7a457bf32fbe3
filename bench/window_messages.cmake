# The monitor's status request to wdgateway: from the send of 3 until the last of the 20
# counters has been handled by the window, with posted and with synchronous answers.
wd_benchmark(NAME window_messages_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_messages_bench.cpp
  LIBS wdplat)
if(TARGET window_messages_bench)
  add_dependencies(window_messages_bench wdgateway)
  target_compile_definitions(window_messages_bench PRIVATE WD_STAGE_DIR="${WD_STAGE_DIR}")
endif()
