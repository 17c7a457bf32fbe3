# TESSARON.DLL, the engine shell library. Its logic is a static library that the shipped
# library and the unit tests both link, so tests can drive routines directly.
include(${CMAKE_SOURCE_DIR}/tables/keys.cmake)

# Made by the tables' build from the publisher's public key.
set_source_files_properties(${WD_TABLES_KEY_SOURCE} PROPERTIES GENERATED TRUE)

set(WD_ENGINE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filescan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integrity_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integrity_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macro_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macro_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scanned_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vandal_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virus_list.cpp
  ${WD_TABLES_KEY_SOURCE})
add_library(wd_engine_core STATIC ${WD_ENGINE_CORE_SOURCES})
add_dependencies(wd_engine_core wd_publisher_key)
# Quoted includes only: engine/limits.h must not stand in for the system's <limits.h>.
target_compile_options(wd_engine_core PUBLIC -iquote ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(wd_engine_core PUBLIC wd_engine_records wd_table_signature wdplat)
target_compile_options(wd_engine_core PRIVATE ${WD_WARNINGS})
# Only the exports leave TESSARON.DLL.
set_target_properties(wd_engine_core PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(tessaron SHARED ${CMAKE_CURRENT_LIST_DIR}/exports.cpp)
target_link_libraries(tessaron PRIVATE wd_engine_core)
target_link_options(tessaron PRIVATE -Wl,--exclude-libs,ALL)
if(NOT WD_SANITIZE AND NOT WD_FUZZ)
  # A sanitized library, or one built with coverage, takes the sanitizer's symbols from
  # the program that loads it.
  target_link_options(tessaron PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(tessaron PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
wd_stage(tessaron "TESSARON.DLL")

# An outside engine inside the process and table sets made by the compiler, for the
# tests, the benchmarks and the fuzz target.
if(WD_TESTS OR WD_BENCH OR WD_FUZZ)
  add_library(wd_engine_test_engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/table_fixtures.cpp)
  target_include_directories(wd_engine_test_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(wd_engine_test_engine PUBLIC wd_engine_core wd_tables_compiler)
  target_compile_options(wd_engine_test_engine PRIVATE ${WD_WARNINGS})
endif()

wd_gtest(NAME engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/debug_log_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dispatch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/engine_requests_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/exports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/macro_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/memory_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/name_tables_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/search_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/signature_record_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/table_loading_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/virus_list_test.cpp
  LIBS wd_engine_test_engine qrm_test_hooks wd_test_support wd_memimage qrm_parsers
       wd_vandal_samples
  LABELS engine
  # The tests through the exports load the staged library and the stand-in engine.
  DEPENDS tessaron qrm wd_shipped_tables)

# The table loader's fuzz target. The library's code is built again with coverage for it,
# together with the signature file's parser, so that the fuzzer sees inside them.
if(WD_FUZZ)
  add_library(wd_engine_core_fuzz STATIC
    ${WD_ENGINE_CORE_SOURCES}
    ${CMAKE_SOURCE_DIR}/tables/signature/table_signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/fake_engine.cpp)
  add_dependencies(wd_engine_core_fuzz wd_publisher_key)
  target_compile_options(wd_engine_core_fuzz PUBLIC -iquote ${CMAKE_CURRENT_LIST_DIR}
    PRIVATE -fsanitize=fuzzer-no-link)
  target_include_directories(wd_engine_core_fuzz PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(wd_engine_core_fuzz PUBLIC wd_engine_records wd_table_format wdplat
                                                   OpenSSL::Crypto)

  add_executable(engine_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_seeds.cpp)
  target_link_libraries(engine_fuzz_seeds PRIVATE wd_engine_test_engine)
  set_target_properties(engine_fuzz_seeds PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/table_loader)
  add_custom_command(OUTPUT ${seeds}/seed0
    COMMAND engine_fuzz_seeds ${seeds}
    DEPENDS engine_fuzz_seeds
    VERBATIM)
  add_custom_target(engine_fuzz_seed_files ALL DEPENDS ${seeds}/seed0)

  wd_fuzzer(NAME fuzz_table_loader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/table_loader_fuzz.cpp
    LIBS wd_engine_core_fuzz
    SEEDS ${seeds}
    RUNS 3000)
  add_dependencies(fuzz_table_loader engine_fuzz_seed_files)
endif()
