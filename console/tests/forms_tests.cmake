# Tests of the options window, the extension-list editor and the folder browser.
wd_gtest(NAME console_forms_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_tree_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ext_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tools_options_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/help_file_test.cpp
  LIBS wd_console_forms_core wd_test_support
  LABELS console)
if(TARGET console_forms_core_tests)
  target_include_directories(console_forms_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

if(WD_WITH_QT)
  wd_gtest(NAME console_forms_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/brsdir_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/extlst_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tools_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/forms_test_support.cpp
    LIBS wd_console_forms wd_test_support wd_rtpd_test_support Qt6::Test
    QT
    LABELS console)
  if(TARGET console_forms_tests)
    target_include_directories(console_forms_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    # A program folder of its own, with the service control library beside the program
    # as the console has it.
    set_target_properties(console_forms_tests PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/forms)
    add_custom_command(TARGET console_forms_tests POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:meridval>
              ${CMAKE_BINARY_DIR}/tests/forms/MERIDVAL.DLL)
    add_dependencies(console_forms_tests meridval wdrtpd)
  endif()
endif()

if(WD_WITH_QT)
  # wdfw.exe itself with the options window alone; beside the other programs' tests, where
  # the product folder helper finds the test engine.
  wd_gtest(NAME console_tools_program_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_program_test.cpp
    LIBS wd_console_core wd_console_test_support
    LABELS console
    DEPENDS wdfw fake_tessaron product wdrtpd)
endif()
