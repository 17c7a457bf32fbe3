# The integrity database and check (CALLPICENGINE), with the fake engine in the process.
wd_gtest(NAME integrity_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_db_test.cpp
  LIBS wd_engine_test_engine wd_test_support
  LABELS engine)

if(WD_FUZZ)
  wd_fuzzer(NAME fuzz_integrity_db
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/integrity_db_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${CMAKE_CURRENT_LIST_DIR}/tests/data
    RUNS 20000)
endif()
