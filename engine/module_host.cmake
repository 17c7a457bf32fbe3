# The code-module host: the sandbox the modules of table file 2 run in, the services
# they call back, and the repair-routine run. Part of the engine library's logic.
pkg_check_modules(WD_MODULE_UNICORN REQUIRED IMPORTED_TARGET unicorn)

set(WD_MODULE_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_sandbox.cpp)
target_sources(wd_engine_core PRIVATE ${WD_MODULE_HOST_SOURCES})
target_link_libraries(wd_engine_core PUBLIC wd_emulator16 PkgConfig::WD_MODULE_UNICORN)
if(TARGET wd_engine_core_fuzz)
  target_sources(wd_engine_core_fuzz PRIVATE ${WD_MODULE_HOST_SOURCES})
  target_link_libraries(wd_engine_core_fuzz PUBLIC wd_emulator16 PkgConfig::WD_MODULE_UNICORN)
endif()

# The modules the tests run are assembled by tables/modules.
wd_gtest(NAME module_host_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/module_host_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/engine_service_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/scan_module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/repair_routine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ole/tests/office_fixtures.cpp
  LIBS wd_engine_test_engine wd_office_builders wd_test_support qrm
  LABELS engine
  DEPENDS wd_code_modules wd_shipped_tables
  DEFINITIONS WD_MODULE_BIN_DIR="${CMAKE_BINARY_DIR}/tables/modules")

# Any bytes as a scan module, seeded with the modules tables/modules assembles. libFuzzer's
# leak check after every input would cost more than the run, so leaks are looked for at
# the end of the run only.
wd_fuzzer(NAME module_sandbox_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/module_sandbox_fuzz.cpp
  LIBS wd_engine_core_fuzz
  SEEDS ${CMAKE_BINARY_DIR}/tables/modules
  RUNS 2000
  OPTIONS -detect_leaks=0)
if(TARGET module_sandbox_fuzzer)
  add_dependencies(module_sandbox_fuzzer wd_code_modules wd_shipped_tables)
endif()
