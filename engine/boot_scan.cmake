# The boot-sector scan and repair (scan functions 4, 5 and 11), part of the engine
# library's logic, with the reference boot sectors it writes.
target_sources(wd_engine_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/boot_scan.cpp)
target_link_libraries(wd_engine_core PUBLIC wd_boot_images)
if(TARGET wd_engine_core_fuzz)
  target_sources(wd_engine_core_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/boot_scan.cpp)
  target_link_libraries(wd_engine_core_fuzz PUBLIC wd_boot_images)
endif()

wd_gtest(NAME boot_scan_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/boot_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_fixtures.cpp
  LIBS wd_engine_test_engine wd_test_support
  LABELS engine
  ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp")
if(TARGET boot_scan_tests)
  add_dependencies(boot_scan_tests wd_code_modules)
  target_compile_definitions(boot_scan_tests PRIVATE
    WD_MODULE_BIN_DIR="${CMAKE_BINARY_DIR}/tables/modules")
  set_target_properties(boot_scan_tests PROPERTIES AUTOMOC OFF)
endif()
