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
  ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp"
  DEPENDS wd_code_modules
  DEFINITIONS WD_MODULE_BIN_DIR="${CMAKE_BINARY_DIR}/tables/modules")

# Disk images formatted by mkfs.fat and checked by fsck.fat, through wdscan, the engine
# library and the stand-in engine in the product folder.
if(WD_TESTS)
  find_program(WD_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
  find_program(WD_FSCK_FAT fsck.fat PATHS /usr/sbin /sbin)
  wd_gtest(NAME boot_disk_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/boot_scan_diskette_test.cpp
    LIBS wd_boot_images wd_test_support
    LABELS engine
    DEPENDS wdscan tessaron qrm wd_shipped_tables
    DEFINITIONS WD_MKFS_FAT="${WD_MKFS_FAT}" WD_FSCK_FAT="${WD_FSCK_FAT}")
endif()

# Any sector through the scan, the cleaning and the image check; seeded with the
# reference boot sectors.
wd_fuzzer(NAME fuzz_boot_sector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/boot_sector_fuzz.cpp
  LIBS wd_engine_core_fuzz
  SEEDS ${CMAKE_CURRENT_BINARY_DIR}/boot
  RUNS 5000)
if(TARGET fuzz_boot_sector)
  add_dependencies(fuzz_boot_sector wd_boot_images)
  set_tests_properties(fuzz_boot_sector PROPERTIES ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp")
endif()
