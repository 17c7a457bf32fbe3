# Tests of the Virus List and Password pages. Each program runs in a folder of its own
# beside the test engine (as TESSARON.DLL) and the zip library, which the console's
# binding loads from the program's folder: the list is read through the binding itself.
function(wd_pages_test_folder target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/tests/${target})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fake_tessaron> ${folder}/TESSARON.DLL
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:wdzip> ${folder}/WDZIP.DLL)
  add_dependencies(${target} fake_tessaron wdzip)
endfunction()

wd_gtest(NAME console_pages_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_virus_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tools_password_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fake_engine.cpp
  LIBS wd_console_pages_core wd_test_support
  LABELS console)
wd_pages_test_folder(console_pages_core_tests)

if(WD_WITH_QT)
  wd_gtest(NAME console_pages_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/virus_list_page_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/password_page_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/update_pages_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fake_engine.cpp
            ${CMAKE_CURRENT_LIST_DIR}/forms_test_support.cpp
    LIBS wd_console_pages wd_test_support Qt6::Test
    QT
    ENV WD_TIMER_SCALE=0.01
    LABELS console)
  wd_pages_test_folder(console_pages_tests)
endif()

if(WD_WITH_QT)
  # wdfw.exe itself, run from a product folder of its own with the test engine, and once
  # with the engine and tables as they ship.
  wd_gtest(NAME console_pages_program_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_program_test.cpp
    LIBS wd_console_core wd_console_test_support
    LABELS console
    DEPENDS wdfw fake_tessaron product)
endif()

if(WD_WITH_QT)
  # The Internet and Update pages through wdfw.exe: a stand-in updater, signed and damaged
  # update programs, drives and the registry of the test's own.
  wd_gtest(NAME console_update_pages_program_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_pages_program_test.cpp
    LIBS wd_console_core wd_console_test_support wd_update_test_support
    LABELS console
    DEPENDS wdfw wdftp fake_tessaron product record_args)
endif()
