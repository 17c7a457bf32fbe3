# The 16-bit x86 emulator that scan modules call; the engine library links it.
add_library(wd_emulator16 STATIC emulator16.cpp)
target_include_directories(wd_emulator16 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(wd_emulator16 PRIVATE ${WD_WARNINGS})

# The differential test compares runs with Unicorn's real-mode x86 model.
pkg_check_modules(WD_EMU16_UNICORN REQUIRED IMPORTED_TARGET unicorn)
wd_gtest(NAME emulator16_tests
  SOURCES tests/emulator16_golden_test.cpp tests/emulator16_test.cpp
          tests/emulator16_differential_test.cpp
  LIBS wd_emulator16 PkgConfig::WD_EMU16_UNICORN
  LABELS engine)

# The decoder reads code that comes from files; the fuzzer compiles the emulator in so
# that libFuzzer sees its branches.
wd_fuzzer(NAME emulator16_fuzzer
  SOURCES tests/emulator16_fuzz.cpp emulator16.cpp
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/emulator16_fuzz_seeds
  RUNS 20000)
if(TARGET emulator16_fuzzer)
  target_include_directories(emulator16_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()

wd_benchmark(NAME emulator16_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/emulator16_bench.cpp
  LIBS wd_emulator16)
