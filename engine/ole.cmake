# The Office document scanner: the compound-file reader, the macro scanners and the
# macro removal. Part of the engine library's logic.
set(WD_OLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ole/allocation_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/compound_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/excel_book.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/excel_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/fib_detach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/office_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/sector_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/vba_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/vba_pcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/word6_macro_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/word6_macros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ole/word97_macros.cpp)
target_sources(wd_engine_core PRIVATE ${WD_OLE_SOURCES})
if(TARGET wd_engine_core_fuzz)
  target_sources(wd_engine_core_fuzz PRIVATE ${WD_OLE_SOURCES})
endif()

if(WD_TESTS OR WD_BENCH OR WD_FUZZ)
  # Documents the tests build: compound files, Word macro tables, VBA modules.
  add_library(wd_office_builders STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/compound_file_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office97_builders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_scan_documents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_samples.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/vba_module_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/word6_table_builder.cpp)
  target_include_directories(wd_office_builders PUBLIC ${CMAKE_CURRENT_LIST_DIR}/ole/tests)
  target_link_libraries(wd_office_builders PUBLIC wd_engine_core)
  target_compile_options(wd_office_builders PRIVATE ${WD_WARNINGS})
endif()

wd_gtest(NAME office_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_tools.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/compound_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/vba_project_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/word6_macros_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/word97_macros_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/excel_macros_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_scan_test.cpp
  LIBS wd_office_builders wd_engine_test_engine wd_test_support
  LABELS engine)

# Function 3 on documents through the file scan and the reference scan module, and
# through wdscan of the product folder with a set signed by the build's key.
include(${CMAKE_SOURCE_DIR}/tables/keys.cmake)
wd_gtest(NAME office_clean_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_clean_test.cpp
  LIBS wd_office_builders wd_engine_test_engine wd_test_support wdplat
  LABELS engine
  ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp"
  DEPENDS wd_code_modules wd_shipped_tables wdscan tessaron qrm wdtables
  DEFINITIONS WD_MODULE_BIN_DIR="${CMAKE_BINARY_DIR}/tables/modules"
              WD_TABLES_SIGNING_KEY="${WD_TABLES_SIGNING_KEY}"
              WD_TABLES_TOOL="$<TARGET_FILE:wdtables>")

# The open of a compound document over any bytes, seeded with the writer's documents and,
# when they are there, the outside documents.
if(WD_FUZZ)
  add_executable(office_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/ole/fuzz/write_office_seeds.cpp)
  target_link_libraries(office_fuzz_seeds PRIVATE wd_office_builders)
  set_target_properties(office_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(office_seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/office)
  add_custom_command(OUTPUT ${office_seeds}/seed0
    COMMAND office_fuzz_seeds ${office_seeds} ${WD_FIXTURES_DIR}/office
    DEPENDS office_fuzz_seeds
    VERBATIM)
  add_custom_target(office_fuzz_seed_files ALL DEPENDS ${office_seeds}/seed0)

  wd_fuzzer(NAME fuzz_compound_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ole/fuzz/compound_file_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${office_seeds}
    RUNS 3000)
  add_dependencies(fuzz_compound_file office_fuzz_seed_files)

  # The document scan in both modes over any bytes, seeded alike.
  wd_fuzzer(NAME fuzz_office_scan
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ole/fuzz/office_scan_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${office_seeds}
    RUNS 1500)
  add_dependencies(fuzz_office_scan office_fuzz_seed_files)
endif()
