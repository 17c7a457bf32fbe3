# Build helpers shared by every folder.

set(WD_WARNINGS -Wall -Wextra)
if(WD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# In a fuzz build every library of the project is compiled with coverage, so that a fuzz
# target sees inside whatever it reaches: code without it is code libFuzzer is blind in.
# The walk runs once every folder has made its targets; programs get the coverage hooks'
# empty stand-ins from the runtime that -fsanitize=fuzzer-no-link links in.
function(wd_cover_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    wd_cover_libraries(${folder})
  endforeach()
endfunction()
if(WD_FUZZ)
  add_link_options(-fsanitize=fuzzer-no-link)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL wd_cover_libraries ${CMAKE_SOURCE_DIR})
endif()

# Puts a deliverable into the product folder under its shipped file name, e.g.
#   wd_stage(tessaron "TESSARON.DLL")   wd_stage(wdfw "wdfw.exe")
# Everything in the product folder finds its neighbours through $ORIGIN.
function(wd_stage target file_name)
  get_filename_component(base ${file_name} NAME_WLE)
  get_filename_component(ext ${file_name} LAST_EXT)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${base}
    PREFIX ""
    SUFFIX "${ext}"
    RUNTIME_OUTPUT_DIRECTORY ${WD_STAGE_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${WD_STAGE_DIR}
    BUILD_RPATH "$ORIGIN"
    BUILD_RPATH_USE_ORIGIN ON)
  target_compile_options(${target} PRIVATE ${WD_WARNINGS})
  add_dependencies(product ${target})
endfunction()

# Copies data files into the product folder under the given names (pairs of source
# path and shipped name) as part of the product target.
#   wd_stage_files(NAME data_files FILES wdfw.MSG wdfw.MSG GLOBAL.INI GLOBAL.INI)
function(wd_stage_files)
  cmake_parse_arguments(S "" "NAME" "FILES" ${ARGN})
  set(outputs)
  list(LENGTH S_FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET S_FILES ${i} src)
    list(GET S_FILES ${j} dst)
    get_filename_component(src ${src} ABSOLUTE)
    add_custom_command(OUTPUT ${WD_STAGE_DIR}/${dst}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${WD_STAGE_DIR}/${dst}
      DEPENDS ${src} VERBATIM)
    list(APPEND outputs ${WD_STAGE_DIR}/${dst})
  endforeach()
  add_custom_target(${S_NAME} ALL DEPENDS ${outputs})
  add_dependencies(product ${S_NAME})
endfunction()

# A GoogleTest executable run through ctest. Tests find the product folder through
# WD_STAGE and the outside fixtures through WD_FIXTURES; windows stay offscreen.
# QT gives the test a QApplication (offscreen, quitOnLastWindowClosed false). DEPENDS
# names targets the tests run (built first), DEFINITIONS the test's own definitions.
#   wd_gtest(NAME platform_tests SOURCES a.cpp b.cpp LIBS wdplat [QT] [LABELS engine]
#            [ENV VAR=value ..] [DEPENDS target ..] [DEFINITIONS NAME="value" ..])
function(wd_gtest)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;DEPENDS;DEFINITIONS"
                        ${ARGN})
  if(NOT WD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock wd_qt_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock wd_test_main)
  endif()
  # Tests are most of what the build compiles: they are not optimised (the code they test
  # is built as it ships).
  target_compile_options(${T_NAME} PRIVATE ${WD_WARNINGS} -O0)
  if(T_DEFINITIONS)
    target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "WD_STAGE=${WD_STAGE_DIR}" "WD_FIXTURES=${WD_FIXTURES_DIR}" "WD_SOURCE=${CMAKE_SOURCE_DIR}"
      "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  # The discovered tests' properties pass through three list expansions on their way to
  # set_tests_properties; seven backslashes keep the separators of the environment and
  # label lists.
  list(JOIN env "\\\\\\\\\\\\\\;" env)
  list(JOIN T_LABELS "\\\\\\\\\\\\\\;" labels)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      LABELS "${labels}"
      ENVIRONMENT "${env}")
endfunction()

# A libFuzzer target over one parser, seeded from the given folders. In a fuzz build
# ctest runs it for a short fixed number of runs. MAX_LEN bounds an input (65536 unless
# given); OPTIONS are further libFuzzer flags, for ctest and for anyone who runs it.
#   wd_fuzzer(NAME fuzz_ini SOURCES fuzz_ini.cpp LIBS wdplat SEEDS dir1 dir2 [RUNS 5000]
#             [MAX_LEN 2048] [OPTIONS -detect_leaks=0])
function(wd_fuzzer)
  cmake_parse_arguments(F "" "NAME;RUNS;MAX_LEN" "SOURCES;LIBS;SEEDS;OPTIONS" ${ARGN})
  if(NOT WD_FUZZ)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 5000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  # Every target may name its rules with the shared CHECK (fuzz_check.h).
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/engine/fuzz)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus)
  add_test(NAME ${F_NAME}
    COMMAND ${CMAKE_COMMAND} -E env WD_STAGE=${WD_STAGE_DIR}
            $<TARGET_FILE:${F_NAME}> -runs=${F_RUNS} -max_len=${F_MAX_LEN} -rss_limit_mb=2048
            ${F_OPTIONS} ${corpus} ${F_SEEDS})
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz
    FIXTURES_REQUIRED ${F_NAME}_corpus)
  add_test(NAME ${F_NAME}_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  set_tests_properties(${F_NAME}_corpus PROPERTIES FIXTURES_SETUP ${F_NAME}_corpus)
endfunction()

# A Google Benchmark executable; built, never run by the tests.
function(wd_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT WD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(${B_NAME} PRIVATE ${WD_WARNINGS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order,
# so that pieces built in parallel never have to edit the same list.
function(wd_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(child STREQUAL "tests")
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
