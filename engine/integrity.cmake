# The integrity database and check (CALLPICENGINE), with the fake engine in the process.
wd_gtest(NAME integrity_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_db_test.cpp
  LIBS wd_engine_test_engine wd_test_support
  LABELS engine)

# The fuzz target takes its databases in plain and makes their checksums; its seeds are
# databases that passes of the check wrote, in that form.
if(WD_FUZZ)
  add_executable(integrity_fuzz_seeds
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_integrity_seeds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrity_fixture.cpp)
  target_link_libraries(integrity_fuzz_seeds PRIVATE wd_engine_test_engine)
  target_include_directories(integrity_fuzz_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz)
  set_target_properties(integrity_fuzz_seeds PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(integrity_seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/integrity_db)
  add_custom_command(OUTPUT ${integrity_seeds}/seed0
    COMMAND integrity_fuzz_seeds ${integrity_seeds}
    DEPENDS integrity_fuzz_seeds
    VERBATIM)
  add_custom_target(integrity_fuzz_seed_files ALL DEPENDS ${integrity_seeds}/seed0)

  wd_fuzzer(NAME fuzz_integrity_db
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/integrity_db_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${integrity_seeds}
    RUNS 10000)
  add_dependencies(fuzz_integrity_db integrity_fuzz_seed_files)
endif()
