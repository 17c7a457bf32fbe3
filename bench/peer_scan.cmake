# The library's host for bench/peer_scan/run.sh, which times it against other scanners.
if(WD_BENCH)
  add_executable(peer_scan_host ${CMAKE_CURRENT_LIST_DIR}/peer_scan_host.cpp)
  target_link_libraries(peer_scan_host PRIVATE wd_staged_engine wdplat)
  target_compile_options(peer_scan_host PRIVATE ${WD_WARNINGS})
  set_target_properties(peer_scan_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
