# The name and macro tables' fuzz target, seeded with tables the compiler builds. It runs
# on the library's code built with coverage (library.cmake).
if(WD_FUZZ)
  add_executable(name_tables_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_name_table_seeds.cpp)
  target_link_libraries(name_tables_fuzz_seeds PRIVATE wd_tables_compiler)
  target_include_directories(name_tables_fuzz_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz)
  set_target_properties(name_tables_fuzz_seeds PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(name_seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/name_tables)
  add_custom_command(OUTPUT ${name_seeds}/seed0
    COMMAND name_tables_fuzz_seeds ${name_seeds}
    DEPENDS name_tables_fuzz_seeds
    VERBATIM)
  add_custom_target(name_tables_fuzz_seed_files ALL DEPENDS ${name_seeds}/seed0)

  wd_fuzzer(NAME fuzz_name_tables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/name_tables_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${name_seeds}
    RUNS 3000)
  target_include_directories(fuzz_name_tables PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz)
  add_dependencies(fuzz_name_tables name_tables_fuzz_seed_files)
endif()
