# Tests of wdfw.exe: the real-time protection window's rules, the windows offscreen, and
# the program itself run from a product folder of its own.
wd_gtest(NAME console_online_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_logic_test.cpp
  LIBS wd_console_online_core wd_test_support
  LABELS console)
if(TARGET console_online_tests)
  target_include_directories(console_online_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

if(WD_WITH_QT)
  wd_gtest(NAME console_wdfw_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdfw_program_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/wdfw_service_test.cpp
    LIBS wd_console_core wd_console_test_support wd_rtpd_channel
    LABELS console
    DEPENDS wdfw fake_tessaron product wdrtpd)
endif()

if(WD_WITH_QT)
  wd_gtest(NAME console_wdfw_window_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wdfw_windows_test.cpp
    LIBS wd_console_main wd_console_test_support Qt6::Test
    QT
    ENV WD_TIMER_SCALE=0.01
    LABELS console)
endif()
