# The report viewer on a report of 200,000 bytes (load, sort, query, value list; goal
# under 100 ms each), with Qt its window (opening under 200 ms, a click under 20 ms), and
# the truncation of a 20 MB report; printing 3,000 rows to PDF.
if(WD_WITH_QT)
  wd_benchmark(NAME monitor_report_bench SOURCES monitor_report_bench.cpp
               LIBS wd_monitor wd_monitor_test_support)
  if(TARGET monitor_report_bench)
    target_compile_definitions(monitor_report_bench PRIVATE WD_REPORT_WINDOW)
  endif()
else()
  wd_benchmark(NAME monitor_report_bench SOURCES monitor_report_bench.cpp
               LIBS wd_monitor_core wd_monitor_test_support)
endif()
if(WD_BENCH AND WD_WITH_QT)
  # Its own main: the painter needs an application object.
  add_executable(monitor_print_bench monitor_print_bench.cpp)
  target_link_libraries(monitor_print_bench PRIVATE wd_monitor wd_monitor_test_support
                        benchmark::benchmark)
  target_compile_options(monitor_print_bench PRIVATE ${WD_WARNINGS})
  set_target_properties(monitor_print_bench PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
