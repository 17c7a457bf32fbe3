# The console's options window with its Options page, the extension-list editor, the
# folder browser and their pictures. wd_console_forms_core holds
# what has no window and is built in every configuration; wd_console_forms adds the Qt
# windows.
add_library(wd_console_forms_core STATIC
  ext_list.cpp
  folder_tree.cpp
  tools_options.cpp)
target_include_directories(wd_console_forms_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(wd_console_forms_core PUBLIC wd_console_core wdcommon wdplat)
target_compile_options(wd_console_forms_core PRIVATE ${WD_WARNINGS})

if(WD_WITH_QT)
  add_library(wd_console_forms STATIC
    include/wd/console/brsdir.h
    include/wd/console/extlst.h
    qt/brsdir.cpp
    qt/extlst.cpp
    qt/form_setup.cpp
    qt/pictures.cpp
    include/wd/console/tools.h
    qt/tools.cpp)
  target_link_libraries(wd_console_forms PUBLIC wd_console_forms_core wd_console wdcommon_qt
                        wdplat_qt Qt6::Widgets)
  target_compile_options(wd_console_forms PRIVATE ${WD_WARNINGS})
endif()

if(WD_TESTS)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/forms_tests.cmake)
endif()
