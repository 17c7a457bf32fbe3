# The options window's Virus List, Password, Internet and Update pages. wd_console_pages_core holds their
# rules without widgets and is built in every configuration; wd_console_pages adds the
# pages themselves, which wdfw.exe puts into its options window.
add_library(wd_console_pages_core STATIC
  tools_password.cpp
  tools_update.cpp
  tools_virus_list.cpp)
target_include_directories(wd_console_pages_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(wd_console_pages_core PUBLIC wd_console_forms_core wd_console_core)
target_compile_options(wd_console_pages_core PRIVATE ${WD_WARNINGS})

if(WD_WITH_QT)
  add_library(wd_console_pages STATIC
    include/wd/console/password_page.h
    include/wd/console/update_pages.h
    include/wd/console/virus_list_page.h
    qt/password_page.cpp
    qt/update_pages.cpp
    qt/virus_list_page.cpp)
  target_link_libraries(wd_console_pages PUBLIC wd_console_pages_core wd_console_forms wd_console
                        wdcommon_qt wdplat_qt Qt6::Widgets)
  target_compile_options(wd_console_pages PRIVATE ${WD_WARNINGS})
endif()

if(WD_TESTS)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/pages_tests.cmake)
endif()
