# Tests of the file scan and the file repair. They run the reference scan module and the
# repair routines that tables/modules assembles.
wd_gtest(NAME filescan_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/filescan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/repair_test.cpp
  LIBS wd_engine_test_engine wd_test_support wdplat
  LABELS engine
  ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp"
  DEPENDS wd_code_modules wd_shipped_tables
  DEFINITIONS WD_MODULE_BIN_DIR="${CMAKE_BINARY_DIR}/tables/modules")
