# The console program wdfw.exe: its start-up, the main window, the opening clip and the
# real-time protection window. wd_console_online_core holds the real-time protection
# window's rules without widgets and is built in every configuration.
add_library(wd_console_online_core STATIC online_logic.cpp)
target_include_directories(wd_console_online_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(wd_console_online_core PUBLIC wd_console_core)
target_compile_options(wd_console_online_core PRIVATE ${WD_WARNINGS})

if(WD_WITH_QT)
  if(TARGET Qt6::MultimediaWidgets)
    set(clip_player qt/clip_player_multimedia.cpp)
    set(clip_libs Qt6::Multimedia Qt6::MultimediaWidgets)
  else()
    set(clip_player qt/clip_player_none.cpp)
    set(clip_libs)
  endif()
  add_library(wd_console_main STATIC
    include/wd/console/aviopen.h
    include/wd/console/clip_player.h
    include/wd/console/onlinefw.h
    include/wd/console/wdfwu.h
    qt/aviopen.cpp
    qt/console_main.cpp
    qt/onlinefw.cpp
    qt/options_window.cpp
    qt/wdfwu.cpp
    ${clip_player})
  target_link_libraries(wd_console_main PUBLIC wd_console_online_core wd_console_pages wd_console_forms wd_console
                        wdcommon_qt wdplat_qt Qt6::Widgets Qt6::Test ${clip_libs})
  target_compile_options(wd_console_main PRIVATE ${WD_WARNINGS})
  set(pictures main.png online.png shulter0.png shulter1.png shulter_unknown.png mail1.png
      mail2.png mail3.png mail4.png mail5.png ext.png hand.png da95dod.png)
  foreach(n RANGE 1 15)
    if(n LESS 10)
      list(APPEND pictures mailani0${n}.png)
    else()
      list(APPEND pictures mailani${n}.png)
    endif()
  endforeach()
  list(TRANSFORM pictures PREPEND ${CMAKE_SOURCE_DIR}/data/pictures/)
  qt_add_resources(wd_console_main console_pictures PREFIX /console
                   BASE ${CMAKE_SOURCE_DIR}/data/pictures FILES ${pictures})

  add_executable(wdfw wdfw/main.cpp)
  target_link_libraries(wdfw PRIVATE wd_console_main)
  wd_stage(wdfw "wdfw.exe")
endif()

if(WD_TESTS)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/wdfw_tests.cmake)
endif()
