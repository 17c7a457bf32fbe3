# Fuzz targets over the engine's outside inputs with the shipped tables and their real
# scan module and repair routines: files and their names, boot sectors with hits, memory
# images through the stand-in's memory requests, and the virus list over hostile table
# sets. Each is seeded by a small program or tool at build time. Those that run code
# modules look for leaks at the end of the run only: the emulator library's known leak
# (tests/module_host_lsan.supp) would otherwise cost a full leak check after every input.
if(NOT WD_FUZZ)
  return()
endif()

set(engine_lsan "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tests/module_host_lsan.supp")
set(seed_root ${CMAKE_BINARY_DIR}/fuzz/seeds)

# Function 6 and 7 over the table loader's seeds, some with table file 1 changed.
wd_fuzzer(NAME fuzz_virus_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/virus_list_fuzz.cpp
  LIBS wd_engine_core_fuzz
  SEEDS ${seed_root}/table_loader
  RUNS 2000)
add_dependencies(fuzz_virus_list engine_fuzz_seed_files)

# Files and names through functions 2, 3, 12, 13 and 17. Its seed documents are up to
# 40 KiB, and an input as long is not cut.
add_executable(file_scan_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_file_scan_seeds.cpp)
target_link_libraries(file_scan_fuzz_seeds PRIVATE wd_test_viruses wd_office_builders)
set_target_properties(file_scan_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
add_custom_command(OUTPUT ${seed_root}/file_scan/seed0
  COMMAND file_scan_fuzz_seeds ${seed_root}/file_scan ${CMAKE_BINARY_DIR}/tables/testviruses
          ${CMAKE_BINARY_DIR}/tables/samples ${WD_FIXTURES_DIR}/office
  DEPENDS file_scan_fuzz_seeds wd_clean_programs wd_shipped_tables
  VERBATIM)
add_custom_target(file_scan_fuzz_seed_files ALL DEPENDS ${seed_root}/file_scan/seed0)
wd_fuzzer(NAME fuzz_file_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/file_scan_fuzz.cpp
  LIBS wd_engine_core_fuzz
  SEEDS ${seed_root}/file_scan
  RUNS 1000
  MAX_LEN 65536
  OPTIONS -detect_leaks=0)
add_dependencies(fuzz_file_scan file_scan_fuzz_seed_files product)
set_tests_properties(fuzz_file_scan PROPERTIES ENVIRONMENT "${engine_lsan}")

# The disk's first cylinder through functions 4 and 5: as long as the repair can read.
add_executable(boot_hits_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_boot_seeds.cpp)
set_target_properties(boot_hits_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
set(boot_dir ${CMAKE_CURRENT_BINARY_DIR}/boot)
add_custom_command(OUTPUT ${seed_root}/boot_hits/seed0
  COMMAND boot_hits_fuzz_seeds ${seed_root}/boot_hits ${boot_dir}/msdos50.bin
          ${boot_dir}/ibm33.bin ${boot_dir}/nonbootable.bin
  DEPENDS boot_hits_fuzz_seeds wd_boot_images
  VERBATIM)
add_custom_target(boot_hits_fuzz_seed_files ALL DEPENDS ${seed_root}/boot_hits/seed0)
wd_fuzzer(NAME fuzz_boot_hits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/boot_hits_fuzz.cpp
  LIBS wd_engine_core_fuzz
  SEEDS ${seed_root}/boot_hits
  RUNS 2000
  MAX_LEN 18432
  OPTIONS -detect_leaks=0)
add_dependencies(fuzz_boot_hits boot_hits_fuzz_seed_files product)
set_tests_properties(fuzz_boot_hits PROPERTIES ENVIRONMENT "${engine_lsan}")

# Memory images through the stand-in's requests 140 and 141 and function 9. The seeds
# are images with chains, programs and the shipped tables' test patterns, written by
# memimage; an image of 64 KiB holds all that the walk reads.
set(memory_seeds ${seed_root}/memory_scan)
set(com_pattern 5744544553543A434F4D3A494E4552543A5041545445524E)
set(memimage_runs
  "plain --size 0x10000 --kb 64 --chain 0x100 --block 8:0x20 --block 0:0x100:psp --block 0:0x300"
  "virus --size 0x10000 --kb 64 --chain 0x100 --block 8:0x20 --block 0:0x100:psp --block 0:0x300 --pattern 0x0122:0x0200:${com_pattern}"
  "top --size 0x10000 --kb 60 --chain 0x100 --block 8:0x20 --pattern 0x0F00:0x0010:${com_pattern}"
  "loop --size 0x10000 --kb 64 --chain 0x100 --block 8:0x20 --block 0:0x40 --break 1:loop"
  "back --size 0x10000 --kb 64 --chain 0x100 --block 8:0x20 --block 0:0x40 --break 1:back")
set(memory_seed_files)
foreach(run ${memimage_runs})
  separate_arguments(parts UNIX_COMMAND "${run}")
  list(GET parts 0 name)
  list(REMOVE_AT parts 0)
  add_custom_command(OUTPUT ${memory_seeds}/${name}.img
    COMMAND ${CMAKE_COMMAND} -E make_directory ${memory_seeds}
    COMMAND memimage ${parts} ${memory_seeds}/${name}.img
    DEPENDS memimage
    VERBATIM)
  list(APPEND memory_seed_files ${memory_seeds}/${name}.img)
endforeach()
add_custom_target(memory_scan_fuzz_seed_files ALL DEPENDS ${memory_seed_files})
set(qrm_src ${CMAKE_SOURCE_DIR}/outside/qrm/src)
wd_fuzzer(NAME fuzz_memory_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/memory_scan_fuzz.cpp ${qrm_src}/memory_requests.cpp
          ${qrm_src}/host_files.cpp ${qrm_src}/settings.cpp
  LIBS wd_engine_core_fuzz qrm_parsers wdplat
  SEEDS ${memory_seeds} ${CMAKE_SOURCE_DIR}/outside/qrm/fuzz/seeds/memory_image
  RUNS 2000
  MAX_LEN 65552
  OPTIONS -detect_leaks=0)
target_include_directories(fuzz_memory_scan PRIVATE ${qrm_src})
add_dependencies(fuzz_memory_scan memory_scan_fuzz_seed_files product)
set_tests_properties(fuzz_memory_scan PROPERTIES ENVIRONMENT "${engine_lsan}")
